#pragma once

#include <ostream>
#include <string>

// The viewer page of a run: index.html and viewer.js (the page's code with
// three.js, built from app/viewer/ and installed beside the program), the
// run's glTF scene as stand.glb, and the same bytes in base64 as scene.js,
// which the page reads as a script: a page opened from file:// may fetch
// no file, but it may run the scripts beside it.

inline constexpr const char* kViewerFiles[] = {"index.html", "viewer.js", "stand.glb", "scene.js"};

// The folder of the built page beside the program (share/pipemodel/viewer
// once installed, app/viewer/page in the build tree), or empty when it is
// not there.
std::string viewerPageDir();

// Writes the page's files, in the order of kViewerFiles, from the page's
// folder and the glb's bytes. Throws std::runtime_error naming a page file
// it cannot read.
void writeViewerFiles(const std::string& pageDir, const std::string& glb, std::ostream* const files[4]);
