#include "app/outputs/Tables.h"

#include <string>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

#include "app/outputs/AxisWalk.h"
#include "app/outputs/CsvSink.h"

namespace {

// The segment's ends where the plant stands.
template <class Sink>
void points(Sink& sink, const PlantGeometry::Segment* s, const PlantRun& run) {
  if (!s) {
    for (int i = 0; i < 6; ++i) sink.empty();
    return;
  }
  for (const PlantGeometry::Point* p : {&s->start, &s->end}) {
    sink.real(p->x + run.standX);
    sink.real(p->y + run.standY);
    sink.real(p->z);
  }
}

template <class Sink>
void internodeRows(const std::vector<PlantRun>& runs, Sink& sink) {
  std::vector<PlantGeometry::Segment> segments;
  for (std::size_t p = 0; p < runs.size(); ++p) {
    const PlantRun& run = runs[p];
    GrowthSimulation& sim = *run.simulation;
    PlantGeometry placed;
    const PlantGeometry& geometry = geometryOf(run, placed);
    // Placed only now, the elements' steps are not known.
    const bool tracked = run.geometry != nullptr;
    const std::string& plant = sim.description().name;
    for (const WalkedAxis& w : walkedAxes(sim, geometry)) {
      const GeomBranc* record = w.record;
      const PlantGeometry::Axis* a = w.placed;
      if (!record || !a) continue;
      PlantGeometry::segments(*a, record, segments);
      const std::string& cls = w.axis->getClassType();
      for (std::size_t i = 0; i < record->elements.size(); ++i) {
        const GeomElem& e = record->elements[i];
        const float* volume = findRecord(e.element, records::kVolume);
        const auto* rings = findRecord(e.element, records::kRingNumber);
        const auto* surfaces = findRecord(e.element, records::kRingSurface);
        sink.text(plant);
        sink.integer(static_cast<long long>(p + 1));
        sink.integer(w.info->id);
        sink.text(cls);
        sink.integer(w.info->order);
        sink.integer(static_cast<long long>(i));
        sink.real(e.length);
        sink.real(e.diameter);
        if (volume) sink.real(*volume);
        else sink.empty();
        if (rings) sink.integer(*rings);
        else sink.empty();
        if (surfaces && !surfaces->empty()) sink.real(surfaces->back());
        else sink.empty();
        const bool stamped = i < a->stamps.size();
        if (stamped) sink.integer(a->stamps[i].id);
        else sink.empty();
        if (a->bearerId == 0) {
          sink.empty();
          sink.empty();
        } else {
          sink.integer(a->bearerId);
          sink.integer(a->bearerIndex);
        }
        if (stamped && tracked) sink.integer(a->stamps[i].step);
        else sink.empty();
        points(sink, i < segments.size() ? &segments[i] : nullptr, run);
        sink.endRow();
      }
    }
  }
}

}  // namespace

// New columns go after the old ones, so that readers by position keep
// working.
const Table& internodeTable() {
  static const Table table{"table",
                           {{"plant", CellType::Text, "", false},
                            {"plant_index", CellType::Integer, "", false},
                            {"axis", CellType::Integer, "", false},
                            {"axis_class", CellType::Text, "", false},
                            {"order", CellType::Integer, "", false},
                            {"internode_index", CellType::Integer, "", false},
                            {"length_cm", CellType::Real, "cm", true},
                            {"diameter_cm", CellType::Real, "cm", true},
                            {"volume_cm3", CellType::Real, "cm3", true},
                            {"rings", CellType::Integer, "", true},
                            {"youngest_ring_surface_cm2", CellType::Real, "cm2", true},
                            {"element_id", CellType::Integer, "", true},
                            {"bearer_axis", CellType::Integer, "", true},
                            {"bearer_internode_index", CellType::Integer, "", true},
                            {"step_appeared", CellType::Integer, "", true},
                            {"start_x_cm", CellType::Real, "cm", true},
                            {"start_y_cm", CellType::Real, "cm", true},
                            {"start_z_cm", CellType::Real, "cm", true},
                            {"end_x_cm", CellType::Real, "cm", true},
                            {"end_y_cm", CellType::Real, "cm", true},
                            {"end_z_cm", CellType::Real, "cm", true}},
                           internodeRows<RowSink>, internodeRows<CsvSink>};
  return table;
}

void writeTable(std::ostream& out, const std::vector<PlantRun>& runs) { writeCsv(out, internodeTable(), runs); }
