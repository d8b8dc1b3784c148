#include "app/outputs/Outputs.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

#include "app/outputs/AxisWalk.h"
#include "app/outputs/TextSink.h"

namespace {

// A cell may hold no tab or line end: they are the file's separators.
std::string cell(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return s;
}

constexpr std::size_t kNoNode = static_cast<std::size_t>(-1);

struct AxisNode {
  const WalkedAxis* walked;
  // Its class as a cell, made once for all its lines.
  std::string cls;
  // Laterals by bearing internode, in order of appearance.
  std::vector<std::pair<int, std::size_t>> borne;  // (bearing internode, node)
};

class Writer {
 public:
  Writer(TextSink& out, int columns) : out_(out), columns_(columns) {}

  // The axis's internodes in column `column`; each lateral one column to the
  // right, right after the internode that bears it.
  void axis(const std::vector<AxisNode>& nodes, std::size_t n, int column, bool stem) {
    const AxisNode& node = nodes[n];
    const WalkedAxis& w = *node.walked;
    const GeomBranc* record = w.record;
    // One list of segments per column: a lateral's call must not take its
    // bearer's (a deque, which keeps the bearers' lists where they are as
    // it grows).
    if (segments_.size() <= static_cast<std::size_t>(column)) segments_.resize(static_cast<std::size_t>(column) + 1);
    std::vector<PlantGeometry::Segment>& segments = segments_[static_cast<std::size_t>(column)];
    PlantGeometry::segments(*w.placed, record, segments);
    const int axisId = w.info->id;
    if (stem) {
      start(column);
      out_.put("^/A");
      out_.whole(axisId);
      features(column, nullptr, nullptr, node.cls, 0);
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < segments.size() && i < record->elements.size(); ++i) {
      const std::uint32_t id = i < w.placed->stamps.size() ? w.placed->stamps[i].id : 0;
      start(column);
      if (i > 0) {
        out_.put("^<I");
      } else if (stem) {
        out_.put("^/I");
      } else {
        out_.put("+A");
        out_.whole(axisId);
        out_.put("/I");
      }
      out_.whole(static_cast<long long>(i + 1));
      features(column, &record->elements[i], &segments[i].end, node.cls, id);
      for (; next < node.borne.size() && node.borne[next].first <= static_cast<int>(i); ++next) {
        axis(nodes, node.borne[next].second, column + 1, false);
      }
    }
  }

  // The plant's vertex carries its name, which its code cannot hold, and
  // XX YY ZZ of its vertex are where it stands, its stem's base.
  void plant(int index, const PlantRun& run) {
    standX_ = run.standX;
    standY_ = run.standY;
    out_.put("/P");
    out_.whole(index);
    for (int i = 0; i < columns_; ++i) out_.put('\t');
    out_.put("\t\t\t\t");
    out_.number(standX_);
    out_.put('\t');
    out_.number(standY_);
    out_.put("\t0\t\t\t");
    out_.put(cell(run.simulation->description().name));
    out_.put('\n');
  }

 private:
  // The line's code goes in column `column`.
  void start(int column) {
    for (int i = 0; i < column; ++i) out_.put('\t');
  }

  // After the code: the columns to the right of it, then the features of
  // an internode (`elem` and `end`), or none (the axis's own line).
  void features(int column, const GeomElem* elem, const PlantGeometry::Point* end, const std::string& cls,
                std::uint32_t elementId) {
    for (int i = column; i < columns_; ++i) out_.put('\t');
    if (elem) {
      const float* volume = findRecord(elem->element, records::kVolume);
      const auto* rings = findRecord(elem->element, records::kRingNumber);
      out_.number(elem->length);
      out_.put('\t');
      out_.number(elem->diameter);
      out_.put('\t');
      if (volume) out_.number(*volume);
      out_.put('\t');
      if (rings) out_.whole(*rings);
      out_.put('\t');
      out_.number(end->x + standX_);
      out_.put('\t');
      out_.number(end->y + standY_);
      out_.put('\t');
      out_.number(end->z);
      out_.put('\t');
      out_.put(cls);
      out_.put('\t');
      if (elementId != 0) out_.whole(elementId);
    } else {
      out_.put("\t\t\t\t\t\t\t\t");
    }
    // No name: an internode's or axis's Name is empty.
    out_.put("\t\n");
  }

  TextSink& out_;
  int columns_;
  std::deque<std::vector<PlantGeometry::Segment>> segments_;  // by column
  double standX_ = 0.0;
  double standY_ = 0.0;
};

}  // namespace

void writeMtg(std::ostream& out, const std::vector<PlantRun>& runs) {
  std::vector<PlantGeometry> placed(runs.size());
  std::vector<const PlantGeometry*> geometries;
  int deepest = 0;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    geometries.push_back(&geometryOf(runs[k], placed[k]));
    for (const GrowthSimulation::AxisInfo& a : runs[k].simulation->axes()) deepest = std::max(deepest, a.order);
  }
  const int columns = deepest + 1;
  out << "# Plants of one run: plant, axis and internode scales; lengths, diameters and\n"
      << "# coordinates in cm (XX YY ZZ: the internode's end, each plant where it\n"
      << "# stands in the stand, z up), wood volume in cm3.\n"
      << "CODE:\tFORM-A\n\n"
      << "CLASSES:\nSYMBOL\tSCALE\tDECOMPOSITION\tINDEXATION\tDEFINITION\n"
      << "$\t0\tFREE\tFREE\tIMPLICIT\n"
      << "P\t1\tFREE\tFREE\tEXPLICIT\n"
      << "A\t2\t<-LINEAR\tFREE\tEXPLICIT\n"
      << "I\t3\tNONE\tFREE\tEXPLICIT\n\n"
      << "DESCRIPTION:\nLEFT\tRIGHT\tRELTYPE\tMAX\n"
      << "A\tA\t+\t?\n"
      << "I\tI\t<\t1\n"
      << "I\tI\t+\t?\n\n"
      << "FEATURES:\nNAME\tTYPE\n"
      << "Length\tREAL\nDiameter\tREAL\nWoodVolume\tREAL\nRings\tINT\nXX\tREAL\nYY\tREAL\nZZ\tREAL\nClass\tALPHA\n"
      << "ElementId\tINT\nName\tALPHA\n\n"
      << "MTG:\nENTITY-CODE";
  for (int i = 0; i < columns; ++i) out << '\t';
  out << "Length\tDiameter\tWoodVolume\tRings\tXX\tYY\tZZ\tClass\tElementId\tName\n";

  TextSink text(out);
  Writer writer(text, columns);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    GrowthSimulation& sim = *runs[k].simulation;
    const std::vector<WalkedAxis> walk = walkedAxes(sim, *geometries[k]);
    std::vector<AxisNode> nodes;
    // Each axis's node by the axis's id (kNoNode: none).
    const std::vector<GrowthSimulation::AxisInfo>& infos = sim.axes();
    const std::size_t ids = infos.empty() ? 0 : static_cast<std::size_t>(infos.back().id) + 1;
    std::vector<std::size_t> nodeOf(ids, kNoNode);
    for (const WalkedAxis& w : walk) {
      if (!w.placed || !w.record) continue;
      nodeOf[static_cast<std::size_t>(w.info->id)] = nodes.size();
      nodes.push_back({&w, cell(w.info->cls->axisClass.name), {}});
    }
    // Bearers by id: appearance order keeps a bearer's laterals in the order
    // they grew; the walk order already lists bearers first.
    for (std::size_t id = 0; id < ids; ++id) {
      const std::size_t i = nodeOf[id];
      if (i == kNoNode) continue;
      const PlantGeometry::Axis* a = nodes[i].walked->placed;
      if (a->bearerId <= 0 || static_cast<std::size_t>(a->bearerId) >= ids) continue;
      const std::size_t bearer = nodeOf[static_cast<std::size_t>(a->bearerId)];
      if (bearer != kNoNode) nodes[bearer].borne.push_back({a->bearerIndex, i});
    }
    for (AxisNode& n : nodes) {
      std::stable_sort(n.borne.begin(), n.borne.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    writer.plant(static_cast<int>(k + 1), runs[k]);
    const auto stem = std::find_if(nodes.begin(), nodes.end(), [](const AxisNode& n) { return n.walked->placed->bearerId == 0; });
    if (stem != nodes.end()) {
      writer.axis(nodes, static_cast<std::size_t>(stem - nodes.begin()), 0, true);
    }
  }
}
