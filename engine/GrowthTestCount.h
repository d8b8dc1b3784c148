#pragma once

class BrancDUVE;

// The axis's test number within the branch, advanced by its tests per growth
// unit for every growth period that has begun since its bud's time and lies
// strictly below the clock minus 1e-6. The running time is a float; the
// clock is read again before every period.
//
// The count always comes back: when a period is not a positive finite float,
// or no longer moves the running time, the periods counted so far are the
// count.
int growthTestCount(BrancDUVE* axis);
