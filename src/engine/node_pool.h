#pragma once

// An allocator for the nodes of the hash maps that carry observations. An observation of a block
// makes one map node per value and the block's consumer frees them all a moment later; the freed
// nodes of each size wait in a short per-thread list and the next observation takes them back
// instead of asking the heap. Anything but a single node (a map's bucket array) goes to the heap.
// A node freed on another thread than the one that made it joins that thread's list.

#include <cstddef>
#include <memory>
#include <new>

namespace corvane::engine {

namespace node_pool_detail {

// The freed blocks of one size and alignment on this thread, at most kKept of them.
template <std::size_t Size, std::size_t Align>
class FreeBlocks {
 public:
  static constexpr std::size_t kKept = 4096;

  static void* take() {
    FreeBlocks* own = of_thread();
    if (own == nullptr || own->head_ == nullptr) return ::operator new(Size, std::align_val_t{Align});
    Link* block = own->head_;
    own->head_ = block->next;
    --own->count_;
    return block;
  }

  static void give(void* block) noexcept {
    FreeBlocks* own = of_thread();
    if (own == nullptr || own->count_ == kKept) {
      ::operator delete(block, std::align_val_t{Align});
      return;
    }
    own->head_ = ::new (block) Link{own->head_};
    ++own->count_;
  }

  FreeBlocks() = default;
  FreeBlocks(const FreeBlocks&) = delete;
  FreeBlocks& operator=(const FreeBlocks&) = delete;
  ~FreeBlocks() {
    // Maps destroyed later on this thread's way out use the heap.
    Slot& slot = thread_slot();
    slot.blocks = nullptr;
    slot.gone = true;
    while (head_ != nullptr) {
      Link* next = head_->next;
      ::operator delete(static_cast<void*>(head_), std::align_val_t{Align});
      head_ = next;
    }
  }

 private:
  struct Link {
    Link* next;
  };
  static_assert(Size >= sizeof(Link) && Align >= alignof(Link));

  // The thread's list as a plain pointer, so that the common path reads one thread-local value
  // without a guard; without destructor it stays readable until the thread is gone.
  struct Slot {
    FreeBlocks* blocks = nullptr;
    bool gone = false;
  };
  static Slot& thread_slot() noexcept {
    thread_local Slot slot;
    return slot;
  }

  // The thread's list (made on first use), or null once it has been destroyed.
  static FreeBlocks* of_thread() {
    Slot& slot = thread_slot();
    if (slot.blocks != nullptr || slot.gone) return slot.blocks;
    thread_local FreeBlocks blocks;
    slot.blocks = &blocks;
    return slot.blocks;
  }

  Link* head_ = nullptr;
  std::size_t count_ = 0;
};

}  // namespace node_pool_detail

template <class T>
class NodePoolAllocator {
 public:
  using value_type = T;

  NodePoolAllocator() noexcept = default;
  template <class U>
  NodePoolAllocator(const NodePoolAllocator<U>&) noexcept {}  // NOLINT: rebinding, as std::allocator

  T* allocate(std::size_t n) {
    if (n == 1 && kPooled) return static_cast<T*>(Blocks::take());
    return std::allocator<T>{}.allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n == 1 && kPooled) {
      Blocks::give(p);
      return;
    }
    std::allocator<T>{}.deallocate(p, n);
  }

  friend bool operator==(const NodePoolAllocator&, const NodePoolAllocator&) noexcept { return true; }

 private:
  static constexpr std::size_t kAlign = alignof(T) < alignof(void*) ? alignof(void*) : alignof(T);
  static constexpr std::size_t kSize = sizeof(T) < sizeof(void*) ? sizeof(void*) : sizeof(T);
  // Over-aligned types keep the heap's own path.
  static constexpr bool kPooled = alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  using Blocks = node_pool_detail::FreeBlocks<kSize, kAlign>;
};

}  // namespace corvane::engine
