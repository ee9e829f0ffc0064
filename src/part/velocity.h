// The velocity commands of part statements: V and @V set the velocity of
// the notes that follow, @< and @> step it. Both kinds can start a running
// change instead, a straight line, a curve or a random range over a span of
// steps; the change writes no events, currentVelocity works out its value
// at each note.
#pragma once

namespace tarvo {

class SongContext;

// Both read their arguments from ctx.input after the command letters and act
// on ctx.current.
void velocityCommand(SongContext& ctx);                      // V, @V
void velocityStepCommand(SongContext& ctx, int direction);  // @< (-1), @> (+1)

}  // namespace tarvo
