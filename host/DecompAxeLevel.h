#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "host/OrvexExport.h"
#include "host/OrvexObject.h"
#include "host/Prefetch.h"

class Plant;

// An element of a plant's decomposition: an axis (level 0), a growth unit,
// an internode... An element with elements below it (an axis, a growth unit)
// owns its children, one level below it.
//
// Position: an element with sub-levels keeps, for every level below its own,
// the flat list of its descendants at that level (base first) and a cursor
// into it. The positioning operations take the absolute level. Stepping past
// either end fails and leaves the cursor where it was; positioning on an
// index that does not exist fails and leaves the cursor on no element.
// savePosition and restorePosition push and pop all cursors on a stack, so
// pairs nest; the first two levels of it are in the element, and deeper
// ones allocate only until the stack has grown.
//
// Room: that state exists only in the elements that have sub-levels, which
// bring it along, sized to the levels they can have (see SubLevelsRoom); an
// internode carries none of it. The positioning calls are defined here, so
// that a walk over an axis compiles into index arithmetic.
//
// Walks: a step to the last, next or previous element asks the memory for
// the element one further in the same direction, which the walk most likely
// reaches next. A large plant's elements are far out of the cache, and a
// walk spends its time waiting for them one after the other; asked for
// early, the next one arrives while the caller works on this one. (Written
// out in each call: routed through a helper that took the sub-level, the
// asking was dropped by the compiler.)
//
// Ownership: an element owns its children, the first of its levels.
class ORVEX_EXPORT DecompAxeLevel : public OrvexObject {
 public:
  // Deepest level below an element that positioning can reach.
  static constexpr int kMaxSubLevels = 4;

  // An element without sub-levels (an internode).
  DecompAxeLevel(int16_t level, DecompAxeLevel* parent);
  ~DecompAxeLevel() override;

  int16_t level;

  virtual void savePosition() { saveCursors(); }
  virtual void restorePosition() { restoreCursors(); }
  virtual Plant* getPlant();

  // The ancestor at `level` (the element itself at its own level), or null.
  DecompAxeLevel* getParentOfLevel(int wanted) {
    DecompAxeLevel* e = this;
    while (e && e->level > wanted) e = e->parent_;
    return e && e->level == wanted ? e : nullptr;
  }
  DecompAxeLevel* getParent() const { return parent_; }

  // Non-zero when there is such an element; the element then stands on it.
  int16_t positOnFirstElementOfSubLevel(int lvl) {
    SubLevel* s = subLevel(lvl);
    if (!s) return 0;
    s->cursor = s->elements.empty() ? -1 : 0;
    return s->cursor >= 0 ? 1 : 0;
  }
  int16_t positOnLastElementOfSubLevel(int lvl) {
    SubLevel* s = subLevel(lvl);
    if (!s) return 0;
    s->cursor = static_cast<int32_t>(s->elements.size()) - 1;
    if (s->cursor > 0) prefetch(s->elements[static_cast<std::size_t>(s->cursor - 1)]);
    return s->cursor >= 0 ? 1 : 0;
  }
  int16_t positOnNextElementOfSubLevel(int lvl) {
    SubLevel* s = subLevel(lvl);
    if (!s || s->cursor < 0 || s->cursor + 1 >= static_cast<int32_t>(s->elements.size())) return 0;
    ++s->cursor;
    if (s->cursor + 1 < static_cast<int32_t>(s->elements.size())) {
      prefetch(s->elements[static_cast<std::size_t>(s->cursor + 1)]);
    }
    return 1;
  }
  int16_t positOnPreviousElementOfSubLevel(int lvl) {
    SubLevel* s = subLevel(lvl);
    if (!s || s->cursor <= 0) return 0;
    --s->cursor;
    if (s->cursor > 0) prefetch(s->elements[static_cast<std::size_t>(s->cursor - 1)]);
    return 1;
  }
  int16_t positOnElementAtSubLevel(int index, int lvl) {
    SubLevel* s = subLevel(lvl);
    if (!s) return 0;
    if (index < 0 || index >= static_cast<int>(s->elements.size())) {
      s->cursor = -1;
      return 0;
    }
    s->cursor = index;
    return 1;
  }
  // The element at the current position, or null when not positioned.
  DecompAxeLevel* getCurrentElementOfSubLevel(int lvl) {
    const SubLevel* s = subLevel(lvl);
    return s && s->cursor >= 0 ? s->elements[static_cast<std::size_t>(s->cursor)] : nullptr;
  }

  // Host side.
  // Asks the memory for an element (see Walks): the three cache lines that
  // an internode with its records in itself takes.
  static void prefetch(const DecompAxeLevel* element) { prefetchLines<3>(element); }
  // Deletes an element, or only destroys it when its memory belongs to an
  // arena of its plant, which frees it in bulk.
  struct Disposer {
    void operator()(DecompAxeLevel* e) const;
  };
  using Owned = std::unique_ptr<DecompAxeLevel, Disposer>;
  // Appends a child one level below; only the last element of its level in
  // its axis may grow (growth is apical), so the flat lists stay base first.
  // Throws std::logic_error for an element without sub-levels, and for one
  // whose room lacks the levels the child (with its own elements) needs.
  DecompAxeLevel* addChild(Owned child);
  // The children, one level below, in order; none for an internode.
  const std::vector<DecompAxeLevel*>& children() const { return elementsOfSubLevel(level + 1); }
  // Descendants at `level`, base first; empty for levels with none.
  const std::vector<DecompAxeLevel*>& elementsOfSubLevel(int lvl) const {
    static const std::vector<DecompAxeLevel*> none;
    const SubLevel* s = subLevel(lvl);
    return s ? s->elements : none;
  }
  // The element's memory belongs to an arena of its plant (see Disposer).
  bool inArena() const { return inArena_; }
  // Index of the cursor at `level`, or -1.
  int currentIndexOfSubLevel(int lvl) const {
    const SubLevel* s = subLevel(lvl);
    return s ? s->cursor : -1;
  }

 protected:
  struct SubLevel {
    std::vector<DecompAxeLevel*> elements;
    int32_t cursor = -1;
  };
  // The state of an element that has sub-levels, with room for the levels
  // it can have below it; the derived object that brings it holds a
  // SubLevelsRoom, sized to them.
  struct SubLevels {
    static constexpr int kSavedInline = 2;
    SubLevels(const SubLevels&) = delete;
    SubLevels& operator=(const SubLevels&) = delete;

    int16_t depth = 0;  // levels below the element that have elements
    int16_t room;  // levels below the element it can have
    int32_t savedCount = 0;  // saved cursor sets, the first kSavedInline in saved()
    // The further sets, made by the first save nested that deep.
    std::unique_ptr<std::vector<int32_t>> savedDeeper;

    // Right after this header in the room (SubLevelsRoom): the levels,
    // [level - element's level - 1], `room` of them; then kSavedInline sets
    // of `room` cursors. A walk saves an axis once, or twice when it starts
    // on it: kept beside the cursors, so that a save touches no other
    // memory. Found from the header's own address, so that neither takes a
    // pointer in every axis, growth unit and leaf.
    SubLevel* levels() {
      return std::launder(reinterpret_cast<SubLevel*>(reinterpret_cast<unsigned char*>(this) + sizeof(SubLevels)));
    }
    const SubLevel* levels() const { return const_cast<SubLevels*>(this)->levels(); }
    int32_t* saved() { return std::launder(reinterpret_cast<int32_t*>(levels() + room)); }

   protected:
    explicit SubLevels(int16_t room_) : room(room_) {}
    ~SubLevels() = default;
    // The children, the first level's elements, go before the lists do.
    void releaseChildren();
  };
  template <int N>
  struct SubLevelsRoom final : SubLevels {
    static_assert(N >= 1 && N <= kMaxSubLevels, "room for 1 to kMaxSubLevels levels");
    SubLevelsRoom() : SubLevels(N) {
      static_assert(sizeof(SubLevelsRoom) == sizeof(SubLevels) + sizeof levelRoom + sizeof savedRoom,
                    "nothing between the header, the levels and the saved cursors");
    }
    ~SubLevelsRoom() { releaseChildren(); }

    SubLevel levelRoom[N];
    int32_t savedRoom[kSavedInline * N] = {};
  };
  // What SubLevels::levels() and saved() count on: the levels right after
  // the header, the saved cursors right after the levels.
  static_assert(sizeof(SubLevels) % alignof(SubLevel) == 0, "the levels follow the header");
  static_assert(sizeof(SubLevel) % alignof(int32_t) == 0, "the saved cursors follow the levels");

  // Set by a derived element that took a vector value into room of its own
  // (OrvexObject::settleVectorInto), and so destroys it after
  // releaseRecords(). Here, it takes no room: it fills what would be padding.
  bool vectorSettled_ = false;
  // A derived element's count of its records when it last handed its slots'
  // key numbers on (see PlantAssembly). Padding, too.
  uint8_t recordsHandedOn_ = 0;
  // The state of the sub-levels is the element's own heap object, for a
  // derived element to delete (one that brings no room of its own).
  bool ownsSubLevels_ = false;

  // An element with sub-levels, keeping their state in `below`, and room for
  // its first `capacity` records in `room` (see OrvexObject). `inArena`: the
  // memory is not the element's to delete (see Disposer).
  DecompAxeLevel(int16_t level, DecompAxeLevel* parent, SubLevels* below, Record* room = nullptr,
                 uint32_t capacity = 0, bool inArena = false);

  SubLevels* subLevels() const { return below_; }

  ORVEX_INLINE void saveCursors() {
    SubLevels* b = below_;
    if (!b) return;
    if (b->savedCount >= SubLevels::kSavedInline) return saveDeeper();
    const int room = b->room;
    int32_t* to = b->saved() + b->savedCount * room;
    const SubLevel* levels = b->levels();
    for (int i = 0; i < room; ++i) to[i] = levels[i].cursor;
    ++b->savedCount;
  }
  ORVEX_INLINE void restoreCursors() {
    SubLevels* b = below_;
    if (!b || b->savedCount == 0) return;
    if (b->savedCount > SubLevels::kSavedInline) return restoreDeeper();
    --b->savedCount;
    const int room = b->room;
    const int32_t* from = b->saved() + b->savedCount * room;
    SubLevel* levels = b->levels();
    for (int i = 0; i < room; ++i) levels[i].cursor = from[i];
  }

 private:
  SubLevel* subLevel(int lvl) const {
    SubLevels* b = below_;
    const int depth = lvl - level;
    if (!b || depth < 1 || depth > b->depth) return nullptr;
    return &b->levels()[depth - 1];
  }
  void indexDescendant(DecompAxeLevel* element);
  // The saves nested deeper than the element keeps in itself.
  void saveDeeper();
  void restoreDeeper();

  bool inArena_ = false;
  DecompAxeLevel* parent_;
  SubLevels* below_ = nullptr;
};
