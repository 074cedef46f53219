/*
 * Implements the XML node tree: child lists, attribute maps, searches, copying, and the memory the
 * nodes live in. Nodes are reference counted; a child list holds one reference per child, kept by
 * the parent's first-child link or by the previous sibling's next link, while parent, previous and
 * last-child links are plain pointers. Edits check their arguments, unlink a node from its old
 * parent, relink it and then mark the document's order numbers stale. Tree walks and destruction
 * avoid a call per level, so deep trees do not exhaust the stack. Destruction queues and freed
 * blocks are kept per thread, with a locked shared store behind the blocks.
 */
#include "ZFXMLNode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>
#include <string>
#include <vector>

#include "ZFScanner.h"
#include "ZFXMLNodeSupport.h"

using NodePtr = ZRK::SmartPtr<ZFXMLNode>;
using ZFXMLNodeSupport::IsValidXMLName;
using ZFXMLNodeSupport::SameBytes;

namespace {

// Nodes whose last reference is dropped while another node is being destroyed
// wait here, so that destroying a deep tree never recurses more than one level.
// Plain data on purpose: it is never destroyed, so nodes released at any point
// of a thread's or the process's end still find it usable.
struct Reaper {
    // Zero is a valid empty state for all four fields, so the thread_local instance needs no
    // constructor.
    ZFXMLNode** items;
    size_t count;
    size_t capacity;
    // True while a ReleaseScope is open on this thread; it tells nested destructors to leave the
    // draining to the outermost one.
    bool draining;

    // Takes over one reference from the caller, which the drain loop later releases. The array
    // grows from 64 entries by doubling.
    void Push(ZFXMLNode* node) {
        if (count == capacity) {
            size_t grown = capacity ? capacity * 2 : 64;
            void* bigger = std::realloc(items, grown * sizeof(ZFXMLNode*));
            if (!bigger)
                throw std::bad_alloc();
            items = static_cast<ZFXMLNode**>(bigger);
            capacity = grown;
        }
        items[count++] = node;
    }
};
thread_local Reaper tReaper;

// Held by a destructor: the outermost one releases everything that was queued
// while it ran, then gives the queue's memory back.
class ReleaseScope {
public:
    // The scope that finds draining unset becomes the outer one; scopes opened during its lifetime
    // find it set and do nothing when they end.
    ReleaseScope() : fOuter(!tReaper.draining) { tReaper.draining = true; }
    ~ReleaseScope() {
        if (!fOuter)
            return;
        Reaper& r = tReaper;
        // Release may destroy the node, and its destructor then pushes its own children onto this
        // same queue. The count is lowered before the call so that the slot is free by then, and
        // the array pointer is read anew in each round because a push may have moved it.
        while (r.count > 0)
            r.items[--r.count]->Release();
        std::free(r.items);
        r.items = nullptr;
        r.capacity = 0;
        // Reset after the loop, not before: with the flag down, each released node would start a
        // drain of its own and nest one call deeper.
        r.draining = false;
    }
    ReleaseScope(const ReleaseScope&) = delete;
    ReleaseScope& operator=(const ReleaseScope&) = delete;

private:
    bool fOuter;
};

} // namespace

// ---------------------------------------------------------------------------
// ZFXMLDocRef

ZFXMLDocRef::ZFXMLDocRef(const ZFXMLDocRef& o) : fLink(o.fLink) {
    if (fLink)
        ++fLink->fRefs;
}

// The new link is counted before the old one is dropped. On self-assignment, or when both refer to
// the same link, the count therefore cannot reach zero in between.
ZFXMLDocRef& ZFXMLDocRef::operator=(const ZFXMLDocRef& o) {
    if (o.fLink)
        ++o.fLink->fRefs;
    Drop(fLink);
    fLink = o.fLink;
    return *this;
}

ZFXMLDocRef::~ZFXMLDocRef() {
    Drop(fLink);
}

// Gives up one count and deletes the link with the last one; null is accepted for references that
// were not set.
void ZFXMLDocRef::Drop(Link* link) {
    if (link && --link->fRefs == 0)
        delete link;
}

ZFXMLDoc* ZFXMLDocRef::Get() const {
    return fLink ? fLink->fDoc : nullptr;
}

// Null clears the reference. References to the same document compare equal by link, so setting the
// current document again leaves the counts alone.
void ZFXMLDocRef::Set(ZFXMLDoc* doc) {
    Link* link = doc ? doc->SelfLink() : nullptr;
    if (link == fLink)
        return;
    if (link)
        ++link->fRefs;
    Drop(fLink);
    fLink = link;
}

// ---------------------------------------------------------------------------
// ZFXMLNodeName

ZFXMLNodeName::ZFXMLNodeName(const ZFString& text) : fShared(new Shared{1, text}) {}

ZFXMLNodeName::ZFXMLNodeName(const char* bytes, unsigned long n)
    : fShared(new Shared{1, ZFString(bytes, n)}) {}

// Counting up before dropping keeps the shared text alive on self-assignment. There is no null
// test because the constructors here allocate the shared record at once.
ZFXMLNodeName& ZFXMLNodeName::operator=(const ZFXMLNodeName& o) {
    ++o.fShared->fRefs;
    Drop(fShared);
    fShared = o.fShared;
    return *this;
}

// ---------------------------------------------------------------------------
// ZFXMLNodeList

NodePtr ZFXMLNodeList::Item(unsigned long index) const {
    if (index >= fNodes.size())
        return NodePtr();
    return fNodes[index];
}

// ---------------------------------------------------------------------------
// ZFXMLNamedNodeMap

ZFXMLNamedNodeMap::ZFXMLNamedNodeMap(const ZFXMLNamedNodeMap& o)
    : fOwnerDoc(o.fOwnerDoc), fEntries(o.fEntries) {}

// The owner node is deliberately not taken over: a map stays with its element whatever is assigned
// to it. The other map's entries are copied first, so nodes held by both maps keep a reference
// while the old ones are disowned. The old entries are released when the local list goes out of
// scope.
ZFXMLNamedNodeMap& ZFXMLNamedNodeMap::operator=(const ZFXMLNamedNodeMap& o) {
    if (this == &o)
        return *this;
    Entries entries = o.fEntries;
    DisownAll();
    fEntries.swap(entries);
    fOwnerDoc = o.fOwnerDoc;
    return *this;
}

// Attributes may outlive their element through references held elsewhere, so their back pointer
// must be cleared before the element is gone.
ZFXMLNamedNodeMap::~ZFXMLNamedNodeMap() {
    if (fOwnerNode)
        DisownAll();
}

namespace {
// The name an entry is filed under: an attribute's own name without a copy.
const ZFString& NameOf(const ZFXMLNode* node, ZFString& scratch) {
    // The result refers either into the attribute or to scratch, so scratch must outlive its use,
    // and another call with the same scratch may overwrite an earlier result.
    if (const ZFXMLAttrNode* attr = node->AsAttr())
        return attr->NameRef();
    scratch = node->GetName();
    return scratch;
}
} // namespace

void ZFXMLNamedNodeMap::Disown(ZFXMLNode* node) const {
    // Only the map of the element itself gives up its attributes; a copy of the
    // map leaves them with their element.
    if (node && node->fKind == ZFXMLNode::kKindAttr) {
        auto* attr = static_cast<ZFXMLAttrNode*>(node);
        if (fOwnerNode && attr->fOwnerElement == fOwnerNode)
            attr->fOwnerElement = nullptr;
    }
}

void ZFXMLNamedNodeMap::DisownAll() const {
    if (!fOwnerNode)
        return;
    for (const NodePtr& e : fEntries)
        Disown(e.get());
}

// Binary search over entries kept sorted by case-sensitive name. The result is the first entry not
// below the name, which is also where a missing name must be inserted. With "class", "id", "width"
// and the name "href", the range shrinks from 0..3 to 0..1 and then to 1..1, so found is false and
// the position is 1.
size_t ZFXMLNamedNodeMap::LowerBound(const ZFString& name, bool& found) const {
    size_t lo = 0, hi = fEntries.size();
    ZFString scratch;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (NameOf(fEntries[mid].get(), scratch).compare(name, ZFString::kCaseSensitive) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    found = lo < fEntries.size() &&
            NameOf(fEntries[lo].get(), scratch).compare(name, ZFString::kCaseSensitive) == 0;
    return lo;
}

// Returns a borrowed pointer without a reference; it holds as long as the entry stays in the map
// or someone else keeps the node.
ZFXMLNode* ZFXMLNamedNodeMap::Find(const ZFString& name) const {
    bool found;
    size_t at = LowerBound(name, found);
    return found ? fEntries[at].get() : nullptr;
}

NodePtr ZFXMLNamedNodeMap::Item(unsigned long index) const {
    if (index >= fEntries.size())
        return NodePtr();
    return fEntries[index];
}

NodePtr ZFXMLNamedNodeMap::GetNamedItem(const ZFString& name) const {
    return NodePtr::make_ref(Find(name));
}

// Every check throws before anything is changed, so a refused node leaves the map as it was. An
// attribute that already has an owner element is refused even if that element is this map's own;
// it has to be removed first.
void ZFXMLNamedNodeMap::SetNamedItem(NodePtr node) {
    if (!node)
        throw ZFXMLDOMException(ZFXMLDOMException::kHierarchyRequestErr);
    ZFXMLAttrNode* attr = node->AsAttr();
    if (attr && attr->fOwnerElement)
        throw ZFXMLDOMException(ZFXMLDOMException::kInuseAttributeErr);
    if (fOwnerDoc.Get() != node->OwnerDoc())
        throw ZFXMLDOMException(ZFXMLDOMException::kWrongDocumentErr);
    ZFString scratch;
    bool found;
    size_t at = LowerBound(NameOf(node.get(), scratch), found);
    if (found) {
        // Keeps the replaced node alive past the overwrite, which may drop its last other
        // reference, so that Disown can still clear its owner.
        NodePtr old = fEntries[at];
        fEntries[at] = node;
        Disown(old.get());
    } else {
        if (fEntries.capacity() == 0)
            fEntries.reserve(4);
        // Inserting at the position found keeps the sort order that LowerBound depends on.
        fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(at), node);
    }
    if (attr)
        attr->fOwnerElement = fOwnerNode;
    // The new entry has no document-order number yet.
    if (ZFXMLDoc* doc = node->OwnerDoc())
        doc->MarkIndexStale();
}

// A missing name raises kNotFoundErr instead of returning false; RemoveAttributeInternal catches
// it.
bool ZFXMLNamedNodeMap::RemoveNamedItem(const ZFString& name) {
    bool found;
    size_t at = LowerBound(name, found);
    if (!found)
        throw ZFXMLDOMException(ZFXMLDOMException::kNotFoundErr);
    // Holds the node across the erase, since the map's reference may have been the last one.
    NodePtr old = fEntries[at];
    fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(at));
    Disown(old.get());
    return true;
}

// Matches the node itself, not its name: a different node of the same name stays in place and the
// result is false.
bool ZFXMLNamedNodeMap::RemoveItem(NodePtr node) {
    for (auto it = fEntries.begin(); it != fEntries.end(); ++it) {
        if (it->get() == node.get()) {
            NodePtr old = *it;
            fEntries.erase(it);
            Disown(old.get());
            return true;
        }
    }
    return false;
}

// Copies the nodes too, not just the references to them. They are appended in the source's order,
// so the result is sorted without a search. The copy has no owner node; the node copy constructor
// sets the owners afterwards.
ZFXMLNamedNodeMap ZFXMLNamedNodeMap::Clone() const {
    ZFXMLNamedNodeMap copy;
    copy.fOwnerDoc = fOwnerDoc;
    copy.fEntries.reserve(fEntries.size());
    for (const NodePtr& e : fEntries)
        copy.fEntries.push_back(e->Clone(true));
    return copy;
}

ZRK::SmartPtr<ZFXMLDoc> ZFXMLNamedNodeMap::GetOwnerDocument() const {
    return ZRK::SmartPtr<ZFXMLDoc>::make_ref(fOwnerDoc.Get());
}

// ---------------------------------------------------------------------------
// Node blocks

#if defined(__SANITIZE_ADDRESS__)
#define ZFXML_PLAIN_ALLOCATION 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through the macro tested above.
#define ZFXML_PLAIN_ALLOCATION 1
#endif
#endif

#ifdef ZFXML_PLAIN_ALLOCATION
// Under the address sanitizer every node has its own allocation, so that a
// use after free is caught.
void* ZFXMLNode::operator new(size_t size) {
    return ::operator new(size);
}
void ZFXMLNode::operator delete(void* block, size_t) {
    ::operator delete(block);
}
#else
namespace {

// Sizes are rounded up to a multiple of this, so the slab cursor moves in steps of 16 and blocks
// keep that alignment.
constexpr size_t kGranule = 16;
constexpr size_t kMaxPooled = 512;
// 32 classes: class c holds blocks of (c + 1) * 16 bytes, from 16 for class 0 to 512 for class 31.
constexpr size_t kClasses = kMaxPooled / kGranule;
constexpr size_t kSlabBytes = 256 * 1024;

// Overlaid on the first bytes of a freed block, so the lists need no memory of their own; even the
// smallest block has room for the pointer.
struct FreeBlock {
    FreeBlock* next;
};

// Blocks are carved from slabs that live as long as the process; a thread
// keeps the blocks freed on it and hands them over when it ends.
struct SharedBlocks {
    // Guards both the free lists and the slab list.
    std::mutex lock;
    FreeBlock* free[kClasses] = {};
    std::vector<void*> slabs;
};

SharedBlocks& Shared() {
    // Allocated once and not deleted, so threads that end during process exit can still hand their
    // blocks over.
    static SharedBlocks* shared = new SharedBlocks;
    return *shared;
}

// Set once this thread's cache has been handed over at the thread's end; nodes
// made or released after that go through the shared lists.
thread_local bool tBlocksGone = false;

// A thread's freed blocks of one size wait on a stack of their addresses:
// taking one reads the stack, not the block, so a run of allocations does not
// wait for each cold block in turn, as a list threaded through the blocks
// would (after a large tree is dropped, hardly any of them is in the cache).
struct BlockStack {
    void** items = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    // False when the stack cannot grow; the block then goes elsewhere.
    bool Push(void* block) {
        if (size == capacity) {
            size_t grown = capacity ? capacity * 2 : 256;
            void** more = static_cast<void**>(std::realloc(items, grown * sizeof(void*)));
            if (!more)
                return false;
            items = more;
            capacity = grown;
        }
        items[size++] = block;
        return true;
    }
    void* Pop() {
        if (!size)
            return nullptr;
        return items[--size];
    }
};

// One thread's private store, used without a lock: a stack and an overflow list for each size
// class, and the uncarved rest of a slab between cursor and limit.
struct BlockCache {
    BlockStack stacks[kClasses];
    // Blocks the stacks had no room for.
    FreeBlock* free[kClasses] = {};
    char* cursor = nullptr;
    char* limit = nullptr;

    ~BlockCache() {
        // Set first, so that operator new and delete on this thread turn to the shared lists from
        // here on instead of using a cache that is being destroyed.
        tBlocksGone = true;
        SharedBlocks& shared = Shared();
        std::lock_guard<std::mutex> hold(shared.lock);
        for (size_t c = 0; c < kClasses; ++c) {
            while (void* block = stacks[c].Pop()) {
                auto* b = static_cast<FreeBlock*>(block);
                b->next = shared.free[c];
                shared.free[c] = b;
            }
            std::free(stacks[c].items);
            while (FreeBlock* b = free[c]) {
                free[c] = b->next;
                b->next = shared.free[c];
                shared.free[c] = b;
            }
        }
        // The rest of the current slab is given up.
    }

    // The slow path of operator new, entered when the thread has neither a freed block of the
    // class nor slab room. Blocks handed over by ended threads are reused before a new slab is
    // considered.
    void* Refill(size_t cls) {
        SharedBlocks& shared = Shared();
        std::lock_guard<std::mutex> hold(shared.lock);
        if (FreeBlock* b = shared.free[cls]) {
            shared.free[cls] = b->next;
            return b;
        }
        size_t bytes = (cls + 1) * kGranule;
        // A rest too small for this class is abandoned: with 48 bytes left and 64 wanted, a new
        // slab starts and the 48 are not used again.
        if (!cursor || static_cast<size_t>(limit - cursor) < bytes) {
            char* slab = static_cast<char*>(::operator new(kSlabBytes));
            shared.slabs.push_back(slab);
            cursor = slab;
            limit = slab + kSlabBytes;
        }
        void* block = cursor;
        cursor += bytes;
        return block;
    }
};

thread_local BlockCache tBlocks;

// Serves threads whose cache is gone. The single block taken from the heap has the full size of
// its class, so it can later join the shared list and be reused for any size of that class. The
// lock is released before the heap is called.
void* SharedAllocate(size_t cls) {
    SharedBlocks& shared = Shared();
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        if (FreeBlock* b = shared.free[cls]) {
            shared.free[cls] = b->next;
            return b;
        }
    }
    return ::operator new((cls + 1) * kGranule);
}

void SharedRelease(FreeBlock* b, size_t cls) {
    SharedBlocks& shared = Shared();
    std::lock_guard<std::mutex> hold(shared.lock);
    b->next = shared.free[cls];
    shared.free[cls] = b;
}

// Rounds up: 16 gives class 0, 17 gives class 1 and 512 gives class 31. Zero would wrap around,
// which is why callers sort it out beforehand.
inline size_t ClassOf(size_t size) {
    return (size + kGranule - 1) / kGranule - 1;
}

} // namespace

// Tries the cheapest source first: the thread's stack, its overflow list, its slab, and last the
// locked Refill. The size test must stay the same as in operator delete, or a block would go back
// to a different place than it came from.
void* ZFXMLNode::operator new(size_t size) {
    if (size == 0 || size > kMaxPooled)
        return ::operator new(size);
    size_t cls = ClassOf(size);
    if (tBlocksGone)
        return SharedAllocate(cls);
    BlockCache& cache = tBlocks;
    if (void* block = cache.stacks[cls].Pop())
        return block;
    if (FreeBlock* b = cache.free[cls]) {
        cache.free[cls] = b->next;
        return b;
    }
    size_t bytes = (cls + 1) * kGranule;
    if (cache.cursor && static_cast<size_t>(cache.limit - cache.cursor) >= bytes) {
        void* block = cache.cursor;
        cache.cursor += bytes;
        return block;
    }
    return cache.Refill(cls);
}

// A block joins the cache of the thread that frees it, even if another thread allocated it. That
// works because slabs are not given back while blocks from them circulate.
void ZFXMLNode::operator delete(void* block, size_t size) {
    if (!block)
        return;
    if (size == 0 || size > kMaxPooled) {
        ::operator delete(block);
        return;
    }
    size_t cls = ClassOf(size);
    auto* b = static_cast<FreeBlock*>(block);
    if (tBlocksGone) {
        SharedRelease(b, cls);
        return;
    }
    BlockCache& cache = tBlocks;
    if (cache.stacks[cls].Push(b))
        return;
    // The stack could not grow, so the block is linked through its own bytes, which needs no
    // allocation.
    b->next = cache.free[cls];
    cache.free[cls] = b;
}
#endif

// ---------------------------------------------------------------------------
// ZFXMLNode

ZFXMLNode::ZFXMLNode() {
    // Lets the attribute map record this element as owner of the attributes set on it.
    fAttributes.fOwnerNode = this;
}

ZFXMLNode::ZFXMLNode(const ZFXMLNode& other)
    : ZRK::Retainable(), fKind(other.fKind), fDocumentOrder(other.fDocumentOrder),
      fValue(other.fValue) {
    // Attributes are cloned, but parent, sibling and child links are not copied, so the new node
    // stands alone; Clone adds the children. The entries are set directly, and the loop below then
    // names this node as their owner.
    fAttributes.fEntries = other.fAttributes.Clone().fEntries;
    fAttributes.fOwnerDoc = other.fAttributes.fOwnerDoc;
    fAttributes.fOwnerNode = this;
    for (auto& e : fAttributes.fEntries) {
        if (ZFXMLAttrNode* attr = e->AsAttr())
            attr->fOwnerElement = this;
    }
}

ZFXMLNode::~ZFXMLNode() {
    // Must be the first local: it is destroyed last, so an outermost scope drains the queue after
    // all links below are cleared.
    ReleaseScope scope;
    // Queue the children last to first, since the queue is taken from its back;
    // each loses its links before it goes.
    Reaper& reaper = tReaper;
    // Children A, B, C are pushed as C, B, A, and the drain takes A first.
    ZFXMLNode* c = fLastChild;
    while (c) {
        ZFXMLNode* prev = c->fPrevSibling;
        // The queue takes over the reference that the list held on this child. Were the next link
        // left in place, the child's own destructor would queue its sibling a second time.
        c->fNextSibling = nullptr;
        c->fPrevSibling = nullptr;
        c->fParent = nullptr;
        reaper.Push(c);
        c = prev;
    }
    fFirstChild = fLastChild = nullptr;
    // This link owns a reference too, which is passed to the queue rather than released here, so a
    // long sibling chain does not recurse.
    if (fNextSibling) {
        reaper.Push(fNextSibling);
        fNextSibling = nullptr;
    }
    fPrevSibling = nullptr;
    fParent = nullptr;
}

// Steps in document order: first child, else next sibling, else the next sibling of the nearest
// ancestor that has one, without climbing past root. For a root with children a and c, where a
// contains b, the order is root, a, b, c, null. Callers must not unlink the current node before
// the step.
ZFXMLNode* ZFXMLNode::NextInSubtree(ZFXMLNode* n, ZFXMLNode* root) {
    if (n->fFirstChild)
        return n->fFirstChild;
    while (n && n != root) {
        if (n->fNextSibling)
            return n->fNextSibling;
        n = n->fParent;
    }
    return nullptr;
}

bool ZFXMLNode::IsValidTagName(const ZFString& name) {
    return IsValidXMLName(name);
}

void ZFXMLNode::SetValue(const ZFString& value) {
    fValue = value;
}

ZFString ZFXMLNode::GetValue() const {
    return fValue;
}

ZFString ZFXMLNode::GetAsString(int) {
    return ZFString();
}

bool ZFXMLNode::IsDocumentCorrect(NodePtr child) {
    return child && SameOwner(child.get(), this);
}

// Refuses every child, so the insertions return kHierarchyRequestErr wherever this version is the
// one called.
bool ZFXMLNode::AllowChild(NodePtr) {
    return false;
}

// A new position invalidates the document-order numbers, so the owning document is told, if there
// is one.
void ZFXMLNode::ChildAdded(NodePtr child) {
    if (ZFXMLDoc* doc = child->OwnerDoc())
        doc->MarkIndexStale();
}

void ZFXMLNode::ChildRemoved(NodePtr child) {
    if (ZFXMLDoc* doc = child->OwnerDoc())
        doc->MarkIndexStale();
}

// Empty hooks, called after an attribute has been set or removed unless the caller asked for a
// quiet change.
void ZFXMLNode::AttributeChanged(const ZFString&, const ZFString&) {}

void ZFXMLNode::AttributeRemoved(const ZFString&) {}

// Checks nothing: the child must already be out of any other list, or that list would keep
// pointing at it. The Retain is the reference this list holds.
void ZFXMLNode::LinkLast(ZFXMLNode* child) {
    child->Retain();
    child->fParent = this;
    child->fNextSibling = nullptr;
    child->fPrevSibling = fLastChild;
    if (fLastChild)
        fLastChild->fNextSibling = child;
    else
        fFirstChild = child;
    fLastChild = child;
}

// Returns 0 or a DOM error code, and all checks precede the first change, so a refused child stays
// where it was. Appending an existing child moves it: A, B, C with A appended becomes B, C, A.
int ZFXMLNode::AppendChild(NodePtr child) {
    if (!child)
        return ZFXMLDOMException::kHierarchyRequestErr;
    if (!IsDocumentCorrect(child))
        return ZFXMLDOMException::kWrongDocumentErr;
    if (!AllowChild(child))
        return ZFXMLDOMException::kHierarchyRequestErr;
    // Drops the old list's reference; the parameter keeps the node alive until LinkLast takes a
    // new one.
    if (child->fParent)
        child->fParent->RemoveChild(child);
    LinkLast(child.get());
    ChildAdded(child);
    return 0;
}

int ZFXMLNode::InsertChildBefore(NodePtr newChild, NodePtr refChild) {
    // Also covers the case where both are null, which counts as success.
    if (newChild.get() == refChild.get())
        return 0;
    if (!refChild)
        return AppendChild(newChild);
    if (!newChild)
        return ZFXMLDOMException::kHierarchyRequestErr;
    if (!IsDocumentCorrect(newChild))
        return ZFXMLDOMException::kWrongDocumentErr;
    if (!AllowChild(newChild))
        return ZFXMLDOMException::kHierarchyRequestErr;
    if (refChild->fParent != this)
        return ZFXMLDOMException::kNotFoundErr;
    // Has to come before the reference's links are read, because the new child may be its direct
    // predecessor. Moving B before C in A, B, C first gives A, C, so the predecessor read below is
    // A and not B itself.
    if (newChild->fParent)
        newChild->fParent->RemoveChild(newChild);
    ZFXMLNode* n = newChild.get();
    ZFXMLNode* ref = refChild.get();
    n->Retain();
    n->fParent = this;
    n->fPrevSibling = ref->fPrevSibling;
    n->fNextSibling = ref; // takes over the reference the predecessor held
    if (ref->fPrevSibling)
        ref->fPrevSibling->fNextSibling = n;
    else
        fFirstChild = n;
    ref->fPrevSibling = n;
    ChildAdded(newChild);
    return 0;
}

int ZFXMLNode::ReplaceChild(NodePtr newChild, NodePtr oldChild) {
    if (!oldChild || oldChild->fParent != this)
        return ZFXMLDOMException::kHierarchyRequestErr;
    // Replacing a child by itself changes nothing.
    if (newChild.get() == oldChild.get())
        return 0;
    if (!newChild || !AllowChild(newChild))
        return ZFXMLDOMException::kHierarchyRequestErr;
    if (!SameOwner(newChild.get(), oldChild.get()))
        return ZFXMLDOMException::kWrongDocumentErr;
    // The neighbours are read after this, since the new child may be one of them.
    if (newChild->fParent)
        newChild->fParent->RemoveChild(newChild);
    ZFXMLNode* n = newChild.get();
    ZFXMLNode* o = oldChild.get();
    ZFXMLNode* prev = o->fPrevSibling;
    ZFXMLNode* next = o->fNextSibling;
    n->Retain();
    n->fParent = this;
    n->fPrevSibling = prev;
    n->fNextSibling = next; // takes over the old child's reference to next
    if (prev)
        prev->fNextSibling = n;
    else
        fFirstChild = n;
    if (next)
        next->fPrevSibling = n;
    else
        fLastChild = n;
    // Cleared before the release: the next link's reference now belongs to the new child, and the
    // old child's destructor must not release it again.
    o->fParent = nullptr;
    o->fPrevSibling = nullptr;
    o->fNextSibling = nullptr;
    ChildAdded(newChild);
    ChildRemoved(oldChild);
    o->Release(); // the list's reference; the caller still holds one
    return 0;
}

// The reference on the next sibling passes from the removed child to its predecessor or to the
// parent's first-child link, so no other node's count changes.
bool ZFXMLNode::RemoveChild(NodePtr child) {
    if (!child || child->fParent != this)
        return false;
    ZFXMLNode* c = child.get();
    ZFXMLNode* prev = c->fPrevSibling;
    ZFXMLNode* next = c->fNextSibling;
    if (prev)
        prev->fNextSibling = next;
    else
        fFirstChild = next;
    if (next)
        next->fPrevSibling = prev;
    else
        fLastChild = prev;
    c->fParent = nullptr;
    c->fPrevSibling = nullptr;
    // Without this the removed child would release a sibling reference it no longer owns when it
    // is destroyed.
    c->fNextSibling = nullptr;
    ChildRemoved(child);
    c->Release(); // the list's reference; the caller still holds one
    return true;
}

void ZFXMLNode::RemoveAllChildren() {
    // Each round removes the current head, so the loop needs no saved next pointer.
    while (fFirstChild)
        RemoveChild(NodePtr::make_ref(fFirstChild));
}

void ZFXMLNode::GetChildren(ZFXMLNodeList& out) {
    for (ZFXMLNode* c = fFirstChild; c; c = c->fNextSibling)
        out.Add(NodePtr::make_ref(c));
}

// Collects descendants in document order and leaves this node out. "*" accepts every element;
// other names must match by bytes, so case counts.
void ZFXMLNode::GetElementsByTagName(const ZFString& name, ZFXMLNodeList& out) {
    bool any = name.size() == 1 && name.c_str()[0] == '*';
    for (ZFXMLNode* n = fFirstChild ? NextInSubtree(this, this) : nullptr; n;
         n = NextInSubtree(n, this)) {
        if (n->GetNodeType() == kElementNode && (any || SameBytes(n->GetName(), name)))
            out.Add(NodePtr::make_ref(n));
    }
}

// Unlike the search by tag name, this starts with the node itself. The first match in document
// order wins, and null is returned when there is none.
NodePtr ZFXMLNode::GetElementByID(const ZFString& id) {
    static const ZFString kID("id");
    for (ZFXMLNode* n = this; n; n = NextInSubtree(n, this)) {
        if (n->GetNodeType() == kElementNode && SameBytes(n->GetAttribute(kID), id))
            return NodePtr::make_ref(n);
    }
    return NodePtr();
}

// Trees that scripts build have no depth limit, so the subtree is copied with
// a stack of its own instead of a call per level. Each copy is made on the way
// down and joins its parent's copy once its own children are in, so every
// child is appended to a copy that has no parent yet, in the same order as a
// copy made level by level.
NodePtr ZFXMLNode::Clone(bool deep) const {
    NodePtr copy = CloneSelf();
    // An attribute's children are copied even in a shallow clone; other nodes need deep for that.
    if (!copy || !fFirstChild || !(GetNodeType() == kAttributeNode || deep))
        return copy;
    ZRK::SmartPtr<ZFXMLDoc> copyDoc;
    if (GetNodeType() == kDocumentNode)
        copyDoc = copy;
    struct Level {
        const ZFXMLNode* source;
        NodePtr copy;
    };
    // Pairs each source node that is still being walked with its unfinished copy; the bottom entry
    // is this node and stays until the end.
    std::vector<Level> levels;
    levels.push_back({this, copy});
    auto join = [&](NodePtr& child) {
        // Only the copy of a document takes its children into its own ownership.
        if (copyDoc && levels.size() == 1)
            child->SetOwnerDocumentForSubtree(copyDoc);
        levels.back().copy->AppendChild(child);
    };
    const ZFXMLNode* c = fFirstChild;
    // For this node with children a and c, where a contains b: a is pushed, b joins a's copy, a is
    // popped and joins the top copy, then c joins it. The walk ends when the children of the
    // bottom level run out.
    for (;;) {
        if (c) {
            NodePtr cc = c->CloneSelf();
            // A node that yields no copy is skipped together with everything below it.
            if (!cc) {
                c = c->fNextSibling;
            } else if (c->fFirstChild) {
                levels.push_back({c, std::move(cc)});
                c = c->fFirstChild;
            } else {
                join(cc);
                c = c->fNextSibling;
            }
            continue;
        }
        if (levels.size() == 1)
            return copy;
        Level done = std::move(levels.back());
        // Popped before the join, so that the back of the stack is the parent's level.
        levels.pop_back();
        join(done.copy);
        c = done.source->fNextSibling;
    }
}

ZRK::SmartPtr<ZFXMLDoc> ZFXMLNode::GetOwnerDocument() const {
    return ZRK::SmartPtr<ZFXMLDoc>::make_ref(OwnerDoc());
}

void ZFXMLNode::SetOwnerDocument(ZRK::SmartPtr<ZFXMLDoc> doc) {
    SetOwnerDoc(doc.get());
}

void ZFXMLNode::SetOwnerDocumentForSubtree(ZRK::SmartPtr<ZFXMLDoc> doc) {
    for (ZFXMLNode* n = this; n; n = NextInSubtree(n, this)) {
        n->SetOwnerDoc(doc.get());
        // NextInSubtree follows child links and does not reach attributes, so they and the nodes
        // below them are handled here.
        for (auto& e : n->fAttributes.fEntries) {
            ZFXMLNode* a = e.get();
            a->SetOwnerDoc(doc.get());
            for (ZFXMLNode* t = a->fFirstChild; t; t = t->fNextSibling)
                t->SetOwnerDocumentForSubtree(doc);
        }
    }
}

// Numbers a node, then its attributes, then its descendants. Starting at 0, an element with two
// attributes takes 0, 1 and 2, and its first child gets 3. On return next is the first unused
// number, so numbering can continue from there.
void ZFXMLNode::IndexSubtree(unsigned long& next) {
    for (ZFXMLNode* n = this; n; n = NextInSubtree(n, this)) {
        n->fDocumentOrder = static_cast<uint32_t>(next++);
        for (auto& e : n->fAttributes.fEntries)
            e->fDocumentOrder = static_cast<uint32_t>(next++);
    }
}

void ZFXMLNode::SetAttribute(const ZFString& name, const ZFString& value) {
    SetAttributeInternal(name, value, false);
}

void ZFXMLNode::SetAttributeInternal(const ZFString& name, const ZFString& value, bool quiet) {
    ZFXMLNode* existing = fAttributes.Find(name);
    // An existing attribute keeps its node and just gets a new value, so references to that node
    // stay current.
    if (existing && existing->fKind == kKindAttr) {
        auto* attr = static_cast<ZFXMLAttrNode*>(existing);
        if (quiet)
            attr->SetValueQuiet(value);
        else
            attr->SetValue(value);
        return;
    }
    // Created through the document, when there is one, because SetNamedItem rejects a node whose
    // document differs from the map's.
    ZRK::SmartPtr<ZFXMLAttrNode> attr;
    if (ZFXMLDoc* doc = OwnerDoc())
        attr = doc->CreateAttrNode(name, value);
    else
        attr = ZFXMLAttrNode::Make(name, value);
    fAttributes.SetNamedItem(attr);
    if (!quiet)
        AttributeChanged(name, value);
}

ZFString ZFXMLNode::GetAttribute(const ZFString& name) const {
    ZFXMLNode* n = fAttributes.Find(name);
    return n ? n->GetValue() : ZFString();
}

// The result tells a missing attribute from an empty one, which the other overload cannot; out is
// cleared when the name is missing.
bool ZFXMLNode::GetAttribute(const ZFString& name, ZFString& out) const {
    ZFXMLNode* n = fAttributes.Find(name);
    if (!n) {
        out.clear();
        return false;
    }
    out = n->GetValue();
    return true;
}

ZRK::SmartPtr<ZFXMLAttrNode> ZFXMLNode::GetAttributeNode(const ZFString& name) const {
    ZFXMLNode* n = fAttributes.Find(name);
    if (!n || n->fKind != kKindAttr)
        return ZRK::SmartPtr<ZFXMLAttrNode>();
    return ZRK::SmartPtr<ZFXMLAttrNode>::make_ref(static_cast<ZFXMLAttrNode*>(n));
}

// An attribute already on this element is left alone, since SetNamedItem would throw
// kInuseAttributeErr for it. One that belongs to another element still raises that exception.
void ZFXMLNode::SetAttributeNode(ZRK::SmartPtr<ZFXMLAttrNode> attr) {
    if (!attr || attr->fOwnerElement == this)
        return;
    fAttributes.SetNamedItem(attr);
    AttributeChanged(attr->GetName(), attr->GetValue());
}

void ZFXMLNode::RemoveAttribute(const ZFString& name) {
    RemoveAttributeInternal(name, false);
}

// Removing a name that is not there does nothing and does not call the hook.
void ZFXMLNode::RemoveAttributeInternal(const ZFString& name, bool quiet) {
    try {
        fAttributes.RemoveNamedItem(name);
    } catch (const ZFXMLDOMException&) {
        return;
    }
    if (!quiet)
        AttributeRemoved(name);
}

// The hook runs after the removal; the parameter keeps the attribute alive, so its name can still
// be read.
bool ZFXMLNode::RemoveAttributeNode(ZRK::SmartPtr<ZFXMLAttrNode> attr) {
    if (!attr || !fAttributes.RemoveItem(attr))
        return false;
    AttributeRemoved(attr->GetName());
    return true;
}
