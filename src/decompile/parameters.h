// RPN and NRPN writes among a track's controllers, where they are laid out
// as *RPN and *NRPN write them: the selection one and two steps before the
// data, the data entry, and the reset pair one and two steps after.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "decompile/smf_model.h"

namespace tarvo {

struct ParameterWrites {
    std::map<const SmfOther*, std::string> commands;  // at the data entry: "*RPN(0,0,2)"
    std::set<const SmfOther*> covered;                // the other controllers of each write
};

// events: one track's, in time.
ParameterWrites findParameterWrites(const std::vector<const SmfOther*>& events);

}  // namespace tarvo
