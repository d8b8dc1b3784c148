#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/OrvexExport.h"
#include "host/OrvexObject.h"

class Plant;

// An element of a plant's decomposition: an axis (level 0), a growth unit,
// an internode... Each element owns its children, one level below it.
//
// Position: an element keeps, for every level below its own, the flat list of
// its descendants at that level (base first) and a cursor into it. The
// positioning operations take the absolute level. Stepping past either end
// fails and leaves the cursor where it was; positioning on an index that does
// not exist fails and leaves the cursor on no element. savePosition and
// restorePosition push and pop all cursors on a per-element stack, so pairs
// nest; once the stack has grown they allocate nothing.
class ORVEX_EXPORT DecompAxeLevel : public OrvexObject {
 public:
  // Deepest level below an element that positioning can reach.
  static constexpr int kMaxSubLevels = 4;

  DecompAxeLevel(int16_t level, DecompAxeLevel* parent);
  ~DecompAxeLevel() override;

  int16_t level;

  virtual void savePosition();
  virtual void restorePosition();
  virtual Plant* getPlant();

  // The ancestor at `level` (the element itself at its own level), or null.
  DecompAxeLevel* getParentOfLevel(int level);
  DecompAxeLevel* getParent() const { return parent_; }

  // Non-zero when there is such an element; the element then stands on it.
  int16_t positOnFirstElementOfSubLevel(int level);
  int16_t positOnLastElementOfSubLevel(int level);
  int16_t positOnNextElementOfSubLevel(int level);
  int16_t positOnPreviousElementOfSubLevel(int level);
  int16_t positOnElementAtSubLevel(int index, int level);
  // The element at the current position, or null when not positioned.
  DecompAxeLevel* getCurrentElementOfSubLevel(int level);

  // Host side.
  // Appends a child one level below; only the last element of its level in
  // its axis may grow (growth is apical), so the flat lists stay base first.
  DecompAxeLevel* addChild(std::unique_ptr<DecompAxeLevel> child);
  const std::vector<std::unique_ptr<DecompAxeLevel>>& children() const { return children_; }
  // Descendants at `level`, base first; empty for levels with none.
  const std::vector<DecompAxeLevel*>& elementsOfSubLevel(int level) const;
  // Index of the cursor at `level`, or -1.
  int currentIndexOfSubLevel(int level) const;

 private:
  struct SubLevel {
    std::vector<DecompAxeLevel*> elements;
    int32_t cursor = -1;
  };
  using Cursors = std::array<int32_t, kMaxSubLevels>;

  SubLevel* subLevel(int level);
  const SubLevel* subLevel(int level) const;
  void indexDescendant(DecompAxeLevel* element);

  DecompAxeLevel* parent_;
  std::vector<std::unique_ptr<DecompAxeLevel>> children_;
  std::vector<SubLevel> subLevels_;  // [level - this->level - 1]
  std::vector<Cursors> savedPositions_;
};
