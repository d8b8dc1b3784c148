#include "app/outputs/Outputs.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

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

struct AxisNode {
  BrancDUVE* axis;
  const GrowthSimulation::AxisInfo* info;
  const PlantGeometry::Axis* placed;
  // Laterals by bearing internode, in order of appearance.
  std::vector<std::pair<int, std::size_t>> borne;  // (bearing internode, node)
};

class Writer {
 public:
  Writer(TextSink& out, int columns) : out_(out), columns_(columns) {}

  // The axis's internodes in column `column`; each lateral one column to the
  // right, right after the internode that bears it.
  void axis(GrowthSimulation& sim, const PlantGeometry& geometry, const std::vector<AxisNode>& nodes,
            std::size_t n, int column, bool stem) {
    const AxisNode& node = nodes[n];
    const GeomBranc* record = sim.assembly().geomManager().findGeomBranc(node.axis);
    const std::vector<PlantGeometry::Segment> segments = geometry.segments(sim, node.axis);
    const std::string a = "A" + std::to_string(node.info->id);
    if (stem) line(column, "^/" + a, nullptr, "");
    std::size_t next = 0;
    for (std::size_t i = 0; i < segments.size() && i < record->elements.size(); ++i) {
      const std::string code = "I" + std::to_string(i + 1);
      const std::uint32_t id = i < node.placed->stamps.size() ? node.placed->stamps[i].id : 0;
      const Values v{&record->elements[i], &segments[i].end, node.info->cls->axisClass.name, id};
      if (i == 0) line(column, stem ? "^/" + code : "+" + a + "/" + code, &v, "");
      else line(column, "^<" + code, &v, "");
      for (; next < node.borne.size() && node.borne[next].first <= static_cast<int>(i); ++next) {
        axis(sim, geometry, nodes, node.borne[next].second, column + 1, false);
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
  struct Values {
    const GeomElem* elem;
    const PlantGeometry::Point* end;
    const std::string& cls;
    std::uint32_t elementId;  // 0: not placed
  };

  void line(int column, const std::string& code, const Values* v, const std::string& name) {
    for (int i = 0; i < column; ++i) out_.put('\t');
    out_.put(code);
    for (int i = column; i < columns_; ++i) out_.put('\t');
    if (v) {
      const float* volume = findRecord(v->elem->element, records::kVolume);
      const auto* rings = findRecord(v->elem->element, records::kRingNumber);
      out_.number(v->elem->length);
      out_.put('\t');
      out_.number(v->elem->diameter);
      out_.put('\t');
      if (volume) out_.number(*volume);
      out_.put('\t');
      if (rings) out_.whole(*rings);
      out_.put('\t');
      out_.number(v->end->x + standX_);
      out_.put('\t');
      out_.number(v->end->y + standY_);
      out_.put('\t');
      out_.number(v->end->z);
      out_.put('\t');
      out_.put(cell(v->cls));
      out_.put('\t');
      if (v->elementId != 0) out_.whole(v->elementId);
    } else {
      out_.put("\t\t\t\t\t\t\t\t");
    }
    out_.put('\t');
    out_.put(cell(name));
    out_.put('\n');
  }

  TextSink& out_;
  int columns_;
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
    std::vector<AxisNode> nodes;
    std::unordered_map<int, std::size_t> nodeOf;
    for (BrancDUVE* axis : sim.assembly().topoManager().axesInWalkOrder()) {
      const GrowthSimulation::AxisInfo* info = sim.infoOf(axis);
      const PlantGeometry::Axis* a = geometries[k]->find(sim, axis);
      if (!info || !a || !sim.assembly().geomManager().findGeomBranc(axis)) continue;
      nodeOf[info->id] = nodes.size();
      nodes.push_back({axis, info, a, {}});
    }
    // Bearers by id: appearance order keeps a bearer's laterals in the order
    // they grew; the walk order already lists bearers first.
    std::vector<std::size_t> byId(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) byId[i] = i;
    std::sort(byId.begin(), byId.end(), [&](std::size_t a, std::size_t b) { return nodes[a].info->id < nodes[b].info->id; });
    for (std::size_t i : byId) {
      const PlantGeometry::Axis* a = nodes[i].placed;
      if (a->bearerId == 0) continue;
      const auto it = nodeOf.find(a->bearerId);
      if (it != nodeOf.end()) nodes[it->second].borne.push_back({a->bearerIndex, i});
    }
    for (AxisNode& n : nodes) {
      std::stable_sort(n.borne.begin(), n.borne.end(),
                       [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    writer.plant(static_cast<int>(k + 1), runs[k]);
    const auto stem = std::find_if(nodes.begin(), nodes.end(), [](const AxisNode& n) { return n.placed->bearerId == 0; });
    if (stem != nodes.end()) {
      writer.axis(sim, *geometries[k], nodes, static_cast<std::size_t>(stem - nodes.begin()), 0, true);
    }
  }
}
