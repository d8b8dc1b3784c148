#include "app/run/ViewerFolder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "app/run/ProgramPath.h"

namespace {

bool hasPage(const std::string& dir) {
  for (const char* name : {"index.html", "viewer.js"}) {
    if (!std::ifstream(dir + "/" + name)) return false;
  }
  return true;
}

void copyFile(const std::string& from, std::ostream& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw std::runtime_error(from + ": cannot read the viewer page");
  to << in.rdbuf();
}

// The glb in base64 as a script: strings of 1 MiB of text each (768 KiB of
// bytes, a multiple of 3: no padding inside the file), which a browser
// reads in less than half the time of a few long ones (0.8 s against 2.0 s
// for the 200 MB scene of the benchmark plant).
void writeSceneScript(const std::string& glb, std::ostream& out) {
  constexpr std::size_t kChunk = 3u << 18;
  out << "// The run's glTF scene (stand.glb beside this file) in base64, for the viewer page\n"
         "// opened from file://, where a page may read scripts but not files.\n"
         "window.pipesimSceneChunks = [\n";
  std::vector<unsigned char> text(4 * (kChunk / 3) + 1);
  for (std::size_t at = 0; at < glb.size(); at += kChunk) {
    const std::size_t n = std::min(kChunk, glb.size() - at);
    const int written = EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char*>(glb.data() + at),
                                        static_cast<int>(n));
    out << '"';
    out.write(reinterpret_cast<const char*>(text.data()), written);
    out << "\",\n";
  }
  out << "];\n";
}

}  // namespace

std::string viewerPageDir() {
  // Installed, then in the build tree (build/bin/pipesim, build/app/viewer/page).
  for (const std::string& dir : {programDir() + "/../" PIPEMODEL_INSTALL_DATADIR "/viewer",
                                 programDir() + "/../app/viewer/page"}) {
    if (hasPage(dir)) return dir;
  }
  return std::string();
}

void writeViewerFiles(const std::string& pageDir, const std::string& glb, std::ostream* const files[4]) {
  copyFile(pageDir + "/index.html", *files[0]);
  copyFile(pageDir + "/viewer.js", *files[1]);
  files[2]->write(glb.data(), static_cast<std::streamsize>(glb.size()));
  writeSceneScript(glb, *files[3]);
}
