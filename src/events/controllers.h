// Parameter writers: the volume-like controller of the X and V commands, and
// RPN / NRPN writes with their selection before and their reset after.
#pragma once

namespace tarvo {

class SongContext;

// dataLsb of a parameter write that sends no data entry LSB.
constexpr int NO_DATA_LSB = -1;

// Controller xController on the current track; the Zel mode rescales the
// value on every track but the SSG voices and drops it on rhythm tracks.
void sendVolumeLike(SongContext& ctx, int value);

// Selects parameter msb/lsb with controllers selectMsb/selectLsb, sends the
// data entry and then deselects with RPN 127/127, the selection placed just
// before the current time and the reset just after it. A reset pair of the
// track's previous write that would land among these events is voided.
void writeParameter(SongContext& ctx, int selectMsb, int selectLsb, int msb, int lsb, int dataMsb, int dataLsb);
void writeRpn(SongContext& ctx, int msb, int lsb, int dataMsb, int dataLsb);
void writeNrpn(SongContext& ctx, int msb, int lsb, int dataMsb, int dataLsb);

}  // namespace tarvo
