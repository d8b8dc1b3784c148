#pragma once

// `pipesim view RUN_DIR`: opens a run's viewer page (RUN_DIR/viewer/, or a
// --viewer folder itself) with the desktop's opener, or prints the page's
// path where there is none.
int viewMain(int argc, char** argv);
