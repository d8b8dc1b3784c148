/*
 * Produces one row per internode of a run's plants, for the CSV writer or for a typed reader.
 * internodeRows walks the placed axes of a plant and copies what the rows need into a batch; emit
 * then turns the batch into cells. The sinks take cells by position, so emit's calls and the
 * column list have to stay in step. The light column is a compile-time choice, which lets the
 * plain and the lit table share all of this code.
 */
#include "app/outputs/Tables.h"

#include <cstdint>
#include <string>

#include "handlers/Records.h"
#include "host/BrancDUVE.h"
#include "host/GeomManager.h"

#include "app/outputs/AxisWalk.h"
#include "app/outputs/CsvSink.h"

namespace {

// What a row reads of the plant, gathered for a batch of rows before any
// of their cells is written: the gathering loop's loads (records, ring
// vectors, stamps) then run many rows ahead of one another, where each row
// would otherwise wait for its own behind the text of the row before.
struct Gathered {
  // Points at the class name instead of copying it, so the string has to outlive the batch, which
  // can span several axes.
  const std::string* cls;
  int axis;
  int order;
  int bearerId;  // 0 for the stem
  int bearerIndex;
  std::size_t index;
  double length;
  double diameter;
  float volume;
  float surface;
  std::int32_t rings;
  bool hasVolume;
  bool hasRings;
  bool hasSurface;
  bool stamped;
  bool hasSegment;
  bool hasLight;
  float light;
  PlantGeometry::Stamp stamp;
  PlantGeometry::Segment segment;
};

// Rows gathered before their cells are written: enough to keep the loads
// of many rows under way, few enough to stay in the nearest caches.
constexpr std::size_t kBatch = 256;

// The plant's name, index and stand position are arguments, not part of a row, so a batch may hold
// rows of one plant only. A missing value still costs one empty cell, or the cells after it would
// slide into the wrong columns.
template <bool withLight, class Sink>
void emit(Sink& sink, const std::vector<Gathered>& rows, const std::string& plant, std::size_t plantIndex,
          bool tracked, const PlantRun& run) {
  for (const Gathered& r : rows) {
    sink.text(plant);
    sink.integer(static_cast<long long>(plantIndex));
    sink.integer(r.axis);
    sink.text(*r.cls);
    sink.integer(r.order);
    sink.integer(static_cast<long long>(r.index));
    sink.real(r.length);
    sink.real(r.diameter);
    if (r.hasVolume) sink.real(r.volume);
    else sink.empty();
    if (r.hasRings) sink.integer(r.rings);
    else sink.empty();
    if (r.hasSurface) sink.real(r.surface);
    else sink.empty();
    if (r.stamped) sink.integer(r.stamp.id);
    else sink.empty();
    // Both bearer cells are left empty for the stem, since a bearer index of 0 would read as a
    // real internode.
    if (r.bearerId == 0) {
      sink.empty();
      sink.empty();
    } else {
      sink.integer(r.bearerId);
      sink.integer(r.bearerIndex);
    }
    // A geometry placed only for this output still gives the element its id above, but its step
    // stays empty.
    if (r.stamped && tracked) sink.integer(r.stamp.step);
    else sink.empty();
    // The segment's ends where the plant stands.
    if (!r.hasSegment) {
      for (int i = 0; i < 6; ++i) sink.empty();
    } else {
      for (const PlantGeometry::Point* p : {&r.segment.start, &r.segment.end}) {
        // Only x and y move with the plant's place in the stand: a local x of 12 with standX 300
        // is written as 312, while z is written as it is.
        sink.real(p->x + run.standX);
        sink.real(p->y + run.standY);
        sink.real(p->z);
      }
    }
    // Has to remain the last cell, where litInternodeTable appends its column.
    if constexpr (withLight) {
      if (r.hasLight) sink.real(r.light);
      else sink.empty();
    }
    sink.endRow();
  }
}

// `withLight`: each leaf's light after the last cells (the run computed
// light).
template <bool withLight, class Sink>
void internodeRows(const std::vector<PlantRun>& runs, Sink& sink) {
  std::vector<PlantGeometry::Segment> segments;
  std::vector<Gathered> batch;
  batch.reserve(kBatch);
  for (std::size_t p = 0; p < runs.size(); ++p) {
    const PlantRun& run = runs[p];
    GrowthSimulation& sim = *run.simulation;
    // Declared beside the reference because geometry may refer to it when the run kept no geometry
    // of its own; it has to live as long as the plant's walk.
    PlantGeometry placed;
    const PlantGeometry& geometry = geometryOf(run, placed);
    // Placed only now, the elements' steps are not known.
    const bool tracked = run.geometry != nullptr;
    const std::string& plant = sim.description().name;
    for (const WalkedAxis& w : walkedAxes(sim, geometry)) {
      const GeomBranc* record = w.record;
      const PlantGeometry::Axis* a = w.placed;
      // An axis lacking either its record or its placement gives no rows at all.
      if (!record || !a) continue;
      PlantGeometry::segments(*a, record, segments);
      const std::string& cls = w.axis->getClassType();
      for (std::size_t i = 0; i < record->elements.size(); ++i) {
        // The same index i serves the elements, the stamps and the segments. The latter two may be
        // shorter, hence the bounds checks below, which leave those cells empty.
        const GeomElem& e = record->elements[i];
        const float* volume = findRecord(e.element, records::kVolume);
        const auto* rings = findRecord(e.element, records::kRingNumber);
        const auto* surfaces = findRecord(e.element, records::kRingSurface);
        Gathered r{};
        r.cls = &cls;
        r.axis = w.info->id;
        r.order = w.info->order;
        r.bearerId = a->bearerId;
        r.bearerIndex = a->bearerIndex;
        r.index = i;
        r.length = e.length;
        r.diameter = e.diameter;
        // The flag keeps an absent record apart from a recorded 0: the first gives an empty cell,
        // the second a number.
        r.hasVolume = volume != nullptr;
        if (volume) r.volume = *volume;
        r.hasRings = rings != nullptr;
        if (rings) r.rings = *rings;
        // Tested for emptiness too, as back() on an empty vector is undefined. The last entry is
        // the youngest ring, since surfaces are stored from the pith outwards.
        r.hasSurface = surfaces && !surfaces->empty();
        if (r.hasSurface) r.surface = surfaces->back();
        r.stamped = i < a->stamps.size();
        if (r.stamped) r.stamp = a->stamps[i];
        r.hasSegment = i < segments.size();
        // Light is looked up by axis, so the rows of one leaf axis repeat its value. Other axes,
        // and plants that are not lit, get an empty cell.
        r.hasLight = withLight && w.info->cls->isLeaf() && sim.lit();
        if (r.hasLight) r.light = sim.lightOf(*w.info).own;
        if (r.hasSegment) r.segment = segments[i];
        batch.push_back(r);
      }
      // Checked between axes, so kBatch is a threshold and not a cap: 250 rows followed by an axis
      // of 40 go out as 290.
      if (batch.size() >= kBatch) {
        emit<withLight>(sink, batch, plant, p + 1, tracked, run);
        batch.clear();
      }
    }
    // Writes the plant's remaining rows before p, plant and run change; carried over, they would
    // be labelled and shifted as the next plant's.
    emit<withLight>(sink, batch, plant, p + 1, tracked, run);
    batch.clear();
  }
}

// New columns go after the old ones, so that readers by position keep
// working.
std::vector<Column> internodeColumns() {
  // Length and diameter are nullable although emit writes them unconditionally, because a sink
  // turns a value that is not finite into an empty cell.
  return {{"plant", CellType::Text, "", false},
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
          {"end_z_cm", CellType::Real, "cm", true}};
}

}  // namespace

const Table& internodeTable() {
  // Built once, on the first call, so the returned reference stays valid for later callers. The
  // two function pointers are the same template made for either sink.
  static const Table table{"table", internodeColumns(), internodeRows<false, RowSink>, internodeRows<false, CsvSink>};
  return table;
}

const Table& litInternodeTable() {
  // Carries the same name as the plain table, so a reader looks for it under one name whether or
  // not the run has light.
  static const Table table{"table",
                           [] {
                             std::vector<Column> columns = internodeColumns();
                             columns.push_back({"light", CellType::Real, "", true});
                             return columns;
                           }(),
                           internodeRows<true, RowSink>, internodeRows<true, CsvSink>};
  return table;
}

void writeTable(std::ostream& out, const std::vector<PlantRun>& runs) { writeCsv(out, internodeTable(), runs); }
