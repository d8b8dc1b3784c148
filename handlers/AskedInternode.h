#pragma once

#include "framework/paramMsg.h"

class DecompAxeLevel;

// The internode a geometry question is about: the current element, at its
// class's internode level, of the axis that the question's GeomElem names.
// The host positions the axis on that element before asking. Null when the
// question names no axis or the axis stands on no element.
DecompAxeLevel* askedInternode(const Orvex::paramMsg* param);
