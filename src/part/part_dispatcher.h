// Reads the commands of one part statement and hands each to its handler.
#pragma once

namespace tarvo {

class SongContext;

// One P statement from just after its ':'. 0 after its ';', 1 when the
// text ended inside it.
int runPart(SongContext& ctx);

}  // namespace tarvo
