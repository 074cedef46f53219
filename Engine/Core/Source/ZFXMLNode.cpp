#include "ZFXMLNode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <mutex>
#include <string>
#include <vector>

#include "ZFScanner.h"

using NodePtr = ZRK::SmartPtr<ZFXMLNode>;

namespace {

// Nodes whose last reference is dropped while another node is being destroyed
// wait here, so that destroying a deep tree never recurses more than one level.
// Plain data on purpose: it is never destroyed, so nodes released at any point
// of a thread's or the process's end still find it usable.
struct Reaper {
    ZFXMLNode** items;
    size_t count;
    size_t capacity;
    bool draining;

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
    ReleaseScope() : fOuter(!tReaper.draining) { tReaper.draining = true; }
    ~ReleaseScope() {
        if (!fOuter)
            return;
        Reaper& r = tReaper;
        while (r.count > 0)
            r.items[--r.count]->Release();
        std::free(r.items);
        r.items = nullptr;
        r.capacity = 0;
        r.draining = false;
    }
    ReleaseScope(const ReleaseScope&) = delete;
    ReleaseScope& operator=(const ReleaseScope&) = delete;

private:
    bool fOuter;
};

bool SameBytes(const ZFString& a, const ZFString& b) {
    return a.size() == b.size() && std::memcmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool IsValidXMLName(const ZFString& name) {
    if (name.empty())
        return false;
    bool first = true;
    for (auto it = name.begin(); it != name.end(); ++it) {
        unsigned long c = *it;
        if (first ? !IsNameStart(c) : !IsNameChar(c))
            return false;
        first = false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// ZFXMLDocRef

ZFXMLDocRef::ZFXMLDocRef(const ZFXMLDocRef& o) : fLink(o.fLink) {
    if (fLink)
        ++fLink->fRefs;
}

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

void ZFXMLDocRef::Drop(Link* link) {
    if (link && --link->fRefs == 0)
        delete link;
}

ZFXMLDoc* ZFXMLDocRef::Get() const {
    return fLink ? fLink->fDoc : nullptr;
}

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

ZFXMLNamedNodeMap& ZFXMLNamedNodeMap::operator=(const ZFXMLNamedNodeMap& o) {
    if (this == &o)
        return *this;
    Entries entries = o.fEntries;
    DisownAll();
    fEntries.swap(entries);
    fOwnerDoc = o.fOwnerDoc;
    return *this;
}

ZFXMLNamedNodeMap::~ZFXMLNamedNodeMap() {
    if (fOwnerNode)
        DisownAll();
}

namespace {
// The name an entry is filed under: an attribute's own name without a copy.
const ZFString& NameOf(const ZFXMLNode* node, ZFString& scratch) {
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
        NodePtr old = fEntries[at];
        fEntries[at] = node;
        Disown(old.get());
    } else {
        if (fEntries.capacity() == 0)
            fEntries.reserve(4);
        fEntries.insert(fEntries.begin() + static_cast<std::ptrdiff_t>(at), node);
    }
    if (attr)
        attr->fOwnerElement = fOwnerNode;
    // The new entry has no document-order number yet.
    if (ZFXMLDoc* doc = node->OwnerDoc())
        doc->MarkIndexStale();
}

bool ZFXMLNamedNodeMap::RemoveNamedItem(const ZFString& name) {
    bool found;
    size_t at = LowerBound(name, found);
    if (!found)
        throw ZFXMLDOMException(ZFXMLDOMException::kNotFoundErr);
    NodePtr old = fEntries[at];
    fEntries.erase(fEntries.begin() + static_cast<std::ptrdiff_t>(at));
    Disown(old.get());
    return true;
}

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

constexpr size_t kGranule = 16;
constexpr size_t kMaxPooled = 512;
constexpr size_t kClasses = kMaxPooled / kGranule;
constexpr size_t kSlabBytes = 256 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

// Blocks are carved from slabs that live as long as the process; a thread
// keeps the blocks freed on it and hands them over when it ends.
struct SharedBlocks {
    std::mutex lock;
    FreeBlock* free[kClasses] = {};
    std::vector<void*> slabs;
};

SharedBlocks& Shared() {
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

struct BlockCache {
    BlockStack stacks[kClasses];
    // Blocks the stacks had no room for.
    FreeBlock* free[kClasses] = {};
    char* cursor = nullptr;
    char* limit = nullptr;

    ~BlockCache() {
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

    void* Refill(size_t cls) {
        SharedBlocks& shared = Shared();
        std::lock_guard<std::mutex> hold(shared.lock);
        if (FreeBlock* b = shared.free[cls]) {
            shared.free[cls] = b->next;
            return b;
        }
        size_t bytes = (cls + 1) * kGranule;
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

inline size_t ClassOf(size_t size) {
    return (size + kGranule - 1) / kGranule - 1;
}

} // namespace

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
    b->next = cache.free[cls];
    cache.free[cls] = b;
}
#endif

// ---------------------------------------------------------------------------
// ZFXMLNode

ZFXMLNode::ZFXMLNode() {
    fAttributes.fOwnerNode = this;
}

ZFXMLNode::ZFXMLNode(const ZFXMLNode& other)
    : ZRK::Retainable(), fKind(other.fKind), fDocumentOrder(other.fDocumentOrder),
      fValue(other.fValue) {
    fAttributes.fEntries = other.fAttributes.Clone().fEntries;
    fAttributes.fOwnerDoc = other.fAttributes.fOwnerDoc;
    fAttributes.fOwnerNode = this;
    for (auto& e : fAttributes.fEntries) {
        if (ZFXMLAttrNode* attr = e->AsAttr())
            attr->fOwnerElement = this;
    }
}

ZFXMLNode::~ZFXMLNode() {
    ReleaseScope scope;
    // Queue the children last to first, since the queue is taken from its back;
    // each loses its links before it goes.
    Reaper& reaper = tReaper;
    ZFXMLNode* c = fLastChild;
    while (c) {
        ZFXMLNode* prev = c->fPrevSibling;
        c->fNextSibling = nullptr;
        c->fPrevSibling = nullptr;
        c->fParent = nullptr;
        reaper.Push(c);
        c = prev;
    }
    fFirstChild = fLastChild = nullptr;
    if (fNextSibling) {
        reaper.Push(fNextSibling);
        fNextSibling = nullptr;
    }
    fPrevSibling = nullptr;
    fParent = nullptr;
}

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

bool ZFXMLNode::AllowChild(NodePtr) {
    return false;
}

void ZFXMLNode::ChildAdded(NodePtr child) {
    if (ZFXMLDoc* doc = child->OwnerDoc())
        doc->MarkIndexStale();
}

void ZFXMLNode::ChildRemoved(NodePtr child) {
    if (ZFXMLDoc* doc = child->OwnerDoc())
        doc->MarkIndexStale();
}

void ZFXMLNode::AttributeChanged(const ZFString&, const ZFString&) {}

void ZFXMLNode::AttributeRemoved(const ZFString&) {}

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

int ZFXMLNode::AppendChild(NodePtr child) {
    if (!child)
        return ZFXMLDOMException::kHierarchyRequestErr;
    if (!IsDocumentCorrect(child))
        return ZFXMLDOMException::kWrongDocumentErr;
    if (!AllowChild(child))
        return ZFXMLDOMException::kHierarchyRequestErr;
    if (child->fParent)
        child->fParent->RemoveChild(child);
    LinkLast(child.get());
    ChildAdded(child);
    return 0;
}

int ZFXMLNode::InsertChildBefore(NodePtr newChild, NodePtr refChild) {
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
    o->fParent = nullptr;
    o->fPrevSibling = nullptr;
    o->fNextSibling = nullptr;
    ChildAdded(newChild);
    ChildRemoved(oldChild);
    o->Release(); // the list's reference; the caller still holds one
    return 0;
}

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
    c->fNextSibling = nullptr;
    ChildRemoved(child);
    c->Release(); // the list's reference; the caller still holds one
    return true;
}

void ZFXMLNode::RemoveAllChildren() {
    while (fFirstChild)
        RemoveChild(NodePtr::make_ref(fFirstChild));
}

void ZFXMLNode::GetChildren(ZFXMLNodeList& out) {
    for (ZFXMLNode* c = fFirstChild; c; c = c->fNextSibling)
        out.Add(NodePtr::make_ref(c));
}

void ZFXMLNode::GetElementsByTagName(const ZFString& name, ZFXMLNodeList& out) {
    bool any = name.size() == 1 && name.c_str()[0] == '*';
    for (ZFXMLNode* n = fFirstChild ? NextInSubtree(this, this) : nullptr; n;
         n = NextInSubtree(n, this)) {
        if (n->GetNodeType() == kElementNode && (any || SameBytes(n->GetName(), name)))
            out.Add(NodePtr::make_ref(n));
    }
}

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
    if (!copy || !fFirstChild || !(GetNodeType() == kAttributeNode || deep))
        return copy;
    ZRK::SmartPtr<ZFXMLDoc> copyDoc;
    if (GetNodeType() == kDocumentNode)
        copyDoc = copy;
    struct Level {
        const ZFXMLNode* source;
        NodePtr copy;
    };
    std::vector<Level> levels;
    levels.push_back({this, copy});
    auto join = [&](NodePtr& child) {
        // Only the copy of a document takes its children into its own ownership.
        if (copyDoc && levels.size() == 1)
            child->SetOwnerDocumentForSubtree(copyDoc);
        levels.back().copy->AppendChild(child);
    };
    const ZFXMLNode* c = fFirstChild;
    for (;;) {
        if (c) {
            NodePtr cc = c->CloneSelf();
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
        for (auto& e : n->fAttributes.fEntries) {
            ZFXMLNode* a = e.get();
            a->SetOwnerDoc(doc.get());
            for (ZFXMLNode* t = a->fFirstChild; t; t = t->fNextSibling)
                t->SetOwnerDocumentForSubtree(doc);
        }
    }
}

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
    if (existing && existing->fKind == kKindAttr) {
        auto* attr = static_cast<ZFXMLAttrNode*>(existing);
        if (quiet)
            attr->SetValueQuiet(value);
        else
            attr->SetValue(value);
        return;
    }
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

void ZFXMLNode::SetAttributeNode(ZRK::SmartPtr<ZFXMLAttrNode> attr) {
    if (!attr || attr->fOwnerElement == this)
        return;
    fAttributes.SetNamedItem(attr);
    AttributeChanged(attr->GetName(), attr->GetValue());
}

void ZFXMLNode::RemoveAttribute(const ZFString& name) {
    RemoveAttributeInternal(name, false);
}

void ZFXMLNode::RemoveAttributeInternal(const ZFString& name, bool quiet) {
    try {
        fAttributes.RemoveNamedItem(name);
    } catch (const ZFXMLDOMException&) {
        return;
    }
    if (!quiet)
        AttributeRemoved(name);
}

bool ZFXMLNode::RemoveAttributeNode(ZRK::SmartPtr<ZFXMLAttrNode> attr) {
    if (!attr || !fAttributes.RemoveItem(attr))
        return false;
    AttributeRemoved(attr->GetName());
    return true;
}

// ---------------------------------------------------------------------------
// ZFXMLAttrNode

ZFXMLAttrNode::ZFXMLAttrNode(const ZFString& name, const ZFString& value) : fName(name) {
    fKind = kKindAttr;
    fValue = value;
}

ZFXMLAttrNode::ZFXMLAttrNode(const ZFXMLNodeName& name) : fName(name) {
    fKind = kKindAttr;
}

ZFXMLAttrNode::ZFXMLAttrNode(const ZFXMLAttrNode& other)
    : ZFXMLNode(other), fName(other.fName.Get()) {}

ZRK::SmartPtr<ZFXMLAttrNode> ZFXMLAttrNode::Make(const ZFString& name, const ZFString& value) {
    return ZRK::SmartPtr<ZFXMLAttrNode>(new ZFXMLAttrNode(name, value));
}

bool ZFXMLAttrNode::IsValidName(const ZFString& name) {
    return IsValidXMLName(name);
}

void ZFXMLAttrNode::SetValue(const ZFString& value) {
    SetValueInternal(value, false);
}

void ZFXMLAttrNode::SetValueQuiet(const ZFString& value) {
    SetValueInternal(value, true);
}

void ZFXMLAttrNode::SetValueInternal(const ZFString& value, bool quiet) {
    bool notify = fOwnerElement && !quiet;
    ZFString old;
    if (notify)
        old = GetValue();
    RemoveAllChildren();
    fValue = value;
    if (notify && fOwnerElement && !SameBytes(old, value))
        fOwnerElement->AttributeChanged(fName.Get(), value);
}

void ZFXMLAttrNode::SetUnparsedValue(const ZFString& raw) {
    RemoveAllChildren();
    ZRK::SmartPtr<ZFXMLTextNode> text;
    if (ZFXMLDoc* doc = OwnerDoc())
        text = doc->CreateTextNode(raw);
    else
        text = ZFXMLTextNode::Make(raw);
    AppendChild(text);
}

bool ZFXMLAttrNode::AllowChild(NodePtr child) {
    return child && child->GetNodeType() == kTextNode;
}

NodePtr ZFXMLAttrNode::CloneSelf() const {
    return NodePtr(new ZFXMLAttrNode(*this));
}

// ---------------------------------------------------------------------------
// ZFXMLElementNode

ZFXMLElementNode::ZFXMLElementNode(const ZFString& name) : fName(name) {
    fKind = kKindElement;
}

ZFXMLElementNode::ZFXMLElementNode(const ZFXMLNodeName& name) : fName(name) {
    fKind = kKindElement;
}

ZFXMLElementNode::ZFXMLElementNode(const ZFXMLElementNode& other)
    : ZFXMLNode(other), fName(other.fName.Get()) {}

ZRK::SmartPtr<ZFXMLElementNode> ZFXMLElementNode::Make(const ZFString& name) {
    return ZRK::SmartPtr<ZFXMLElementNode>(new ZFXMLElementNode(name));
}

bool ZFXMLElementNode::AllowChild(NodePtr child) {
    if (!child)
        return false;
    switch (child->GetNodeType()) {
    case kElementNode:
        // Neither the element itself nor one of its ancestors: that would make a cycle.
        for (ZFXMLNode* a = this; a; a = a->fParent) {
            if (a == child.get())
                return false;
        }
        return true;
    case kTextNode:
    case kCDATANode:
    case kPINode:
    case kCommentNode:
        return true;
    default:
        return false;
    }
}

NodePtr ZFXMLElementNode::CloneSelf() const {
    return NodePtr(new ZFXMLElementNode(*this));
}

// Walks the subtree through its links rather than by a call per level, since
// trees that scripts build have no depth limit; the elements are visited in
// the same order as before and only the text runs among their children change.
void ZFXMLElementNode::Normalize() {
    ZFXMLNode* parent = this;
    ZFXMLNode* c = fFirstChild;
    for (;;) {
        if (!c) {
            if (parent == this)
                return;
            c = parent->fNextSibling;
            parent = parent->fParent;
            continue;
        }
        if (c->fKind == kKindElement) {
            parent = c;
            c = c->fFirstChild;
            continue;
        }
        if (c->GetNodeType() != kTextNode) {
            c = c->fNextSibling;
            continue;
        }
        NodePtr first = NodePtr::make_ref(c);
        std::string joined;
        bool merged = false;
        while (c->fNextSibling && c->fNextSibling->GetNodeType() == kTextNode) {
            NodePtr follower = NodePtr::make_ref(c->fNextSibling);
            if (!merged) {
                ZFString v = c->GetValue();
                joined.assign(v.c_str(), v.size());
                merged = true;
            }
            ZFString fv = follower->GetValue();
            joined.append(fv.c_str(), fv.size());
            parent->RemoveChild(follower);
        }
        if (merged)
            c->SetValue(ZFString(joined.data(), joined.size()));
        c = c->fNextSibling;
    }
}

// ---------------------------------------------------------------------------
// Character data

ZFXMLCharDataNode::ZFXMLCharDataNode(const ZFString& data) {
    // The parser makes its nodes empty and fills them after: the value starts
    // out empty, no need to assign an empty one.
    if (!data.empty())
        fValue = data;
}

void ZFXMLCharDataNode::CheckRange(int offset, int count) const {
    if (offset < 0 || static_cast<unsigned long>(offset) >= fValue.length() || count < 0)
        throw ZFXMLDOMException(ZFXMLDOMException::kIndexSizeErr);
}

ZFString ZFXMLCharDataNode::GetSubstring(int offset, int count) const {
    CheckRange(offset, count);
    if (count == 0)
        return ZFString();
    return fValue.substr(static_cast<unsigned long>(offset), count);
}

void ZFXMLCharDataNode::AppendData(const ZFString& data) {
    fValue += data;
}

void ZFXMLCharDataNode::InsertData(int offset, const ZFString& data) {
    CheckRange(offset, 0);
    ZFString v = offset > 0 ? fValue.substr(0, offset) : ZFString();
    v += data;
    v += fValue.substr(static_cast<unsigned long>(offset), -1);
    fValue = v;
}

void ZFXMLCharDataNode::DeleteData(int offset, int count) {
    ReplaceData(offset, count, ZFString());
}

void ZFXMLCharDataNode::ReplaceData(int offset, int count, const ZFString& data) {
    CheckRange(offset, count);
    ZFString v = offset > 0 ? fValue.substr(0, offset) : ZFString();
    v += data;
    unsigned long after = static_cast<unsigned long>(offset) + static_cast<unsigned long>(count);
    if (after < fValue.length())
        v += fValue.substr(after, -1);
    fValue = v;
}

ZFXMLTextNode::ZFXMLTextNode(const ZFString& data) : ZFXMLCharDataNode(data) {}

ZRK::SmartPtr<ZFXMLTextNode> ZFXMLTextNode::Make(const ZFString& data) {
    return ZRK::SmartPtr<ZFXMLTextNode>(new ZFXMLTextNode(data));
}

NodePtr ZFXMLTextNode::CloneSelf() const {
    return NodePtr(new ZFXMLTextNode(*this));
}

ZRK::SmartPtr<ZFXMLTextNode> ZFXMLTextNode::SplitText(int offset) {
    if (offset < 0 || static_cast<unsigned long>(offset) > fValue.length())
        throw ZFXMLDOMException(ZFXMLDOMException::kIndexSizeErr);
    ZFString rest = fValue.substr(static_cast<unsigned long>(offset), -1);
    ZRK::SmartPtr<ZFXMLTextNode> tail = ZFXMLTextNode::Make(rest);
    tail->SetOwnerDoc(OwnerDoc());
    fValue = offset > 0 ? fValue.substr(0, offset) : ZFString();
    if (fParent)
        fParent->InsertChildBefore(tail, NodePtr::make_ref(fNextSibling));
    return tail;
}

ZFXMLCDATANode::ZFXMLCDATANode(const ZFString& data) : ZFXMLTextNode(data) {}

ZRK::SmartPtr<ZFXMLCDATANode> ZFXMLCDATANode::Make(const ZFString& data) {
    return ZRK::SmartPtr<ZFXMLCDATANode>(new ZFXMLCDATANode(data));
}

NodePtr ZFXMLCDATANode::CloneSelf() const {
    return NodePtr(new ZFXMLCDATANode(*this));
}

ZFXMLCommentNode::ZFXMLCommentNode(const ZFString& data) : ZFXMLCharDataNode(data) {}

ZRK::SmartPtr<ZFXMLCommentNode> ZFXMLCommentNode::Make(const ZFString& data) {
    return ZRK::SmartPtr<ZFXMLCommentNode>(new ZFXMLCommentNode(data));
}

NodePtr ZFXMLCommentNode::CloneSelf() const {
    return NodePtr(new ZFXMLCommentNode(*this));
}

// ---------------------------------------------------------------------------
// Processing instructions and document types

ZFXMLPINode::ZFXMLPINode(const ZFString& target, const ZFString& data) : fName(target) {
    fValue = data;
}

ZFXMLPINode::ZFXMLPINode(const ZFXMLPINode& other) : ZFXMLNode(other), fName(other.fName) {}

ZRK::SmartPtr<ZFXMLPINode> ZFXMLPINode::Make(const ZFString& target, const ZFString& data) {
    return ZRK::SmartPtr<ZFXMLPINode>(new ZFXMLPINode(target, data));
}

NodePtr ZFXMLPINode::CloneSelf() const {
    return NodePtr(new ZFXMLPINode(*this));
}

ZFXMLDocTypeNode::ZFXMLDocTypeNode(const ZFString& name) : fName(name) {}

ZFXMLDocTypeNode::ZFXMLDocTypeNode(const ZFXMLDocTypeNode& other)
    : ZFXMLNode(other), fName(other.fName), fInternalSubset(other.fInternalSubset),
      fSystemLiteral(other.fSystemLiteral), fPublicID(other.fPublicID),
      fPublicSystemLiteral(other.fPublicSystemLiteral), fEntities(other.fEntities) {}

ZRK::SmartPtr<ZFXMLDocTypeNode> ZFXMLDocTypeNode::Make(const ZFString& name) {
    return ZRK::SmartPtr<ZFXMLDocTypeNode>(new ZFXMLDocTypeNode(name));
}

NodePtr ZFXMLDocTypeNode::CloneSelf() const {
    return NodePtr(new ZFXMLDocTypeNode(*this));
}

void ZFXMLDocTypeNode::SetLocalPath(const ZFString& system) {
    fSystemLiteral = system;
    fPublicID.clear();
    fPublicSystemLiteral.clear();
}

void ZFXMLDocTypeNode::SetPublicPath(const ZFString& publicId, const ZFString& system) {
    fSystemLiteral.clear();
    fPublicID = publicId;
    fPublicSystemLiteral = system;
}

void ZFXMLDocTypeNode::SetEntity(const ZFString& name, const ZFString& text) {
    fEntities.emplace(name, text);
}

void ZFXMLDocTypeNode::SetParameterEntity(const ZFString& name, const ZFString& text) {
    fParameterEntities.emplace(name, text);
}

namespace {
const char* PredefinedEntity(const ZFString& name) {
    const char* n = name.c_str();
    if (!std::strcmp(n, "lt"))
        return "<";
    if (!std::strcmp(n, "gt"))
        return ">";
    if (!std::strcmp(n, "amp"))
        return "&";
    if (!std::strcmp(n, "quot"))
        return "\"";
    if (!std::strcmp(n, "apos"))
        return "'";
    return nullptr;
}
} // namespace

bool ZFXMLDocTypeNode::GetEntity(const ZFString& name, ZFString& out) const {
    out.clear();
    if (name.size() == std::strlen(name.c_str())) {
        if (const char* p = PredefinedEntity(name)) {
            out = p;
            return true;
        }
    }
    auto it = fEntities.find(name);
    if (it == fEntities.end())
        return false;
    out = it->second;
    return true;
}

bool ZFXMLDocTypeNode::GetParameterEntity(const ZFString& name, ZFString& out) const {
    out.clear();
    auto it = fParameterEntities.find(name);
    if (it == fParameterEntities.end())
        return false;
    out = it->second;
    return true;
}

// ---------------------------------------------------------------------------
// ZFXMLDoc

ZFXMLDoc::ZFXMLDoc() {
    fKind = kKindDoc;
}

ZFXMLDoc::ZFXMLDoc(const ZFXMLDoc& other)
    : ZFXMLNode(other), fDeclAttributes(other.fDeclAttributes), fIndexStale(other.fIndexStale) {}

ZFXMLDoc::~ZFXMLDoc() {
    // Nodes that outlive the document see no owner document from now on.
    if (fSelfLink) {
        fSelfLink->fDoc = nullptr;
        if (--fSelfLink->fRefs == 0)
            delete fSelfLink;
        fSelfLink = nullptr;
    }
}

ZRK::SmartPtr<ZFXMLDoc> ZFXMLDoc::Make() {
    return ZRK::SmartPtr<ZFXMLDoc>(new ZFXMLDoc());
}

ZFXMLDocRef::Link* ZFXMLDoc::SelfLink() {
    if (!fSelfLink)
        fSelfLink = new ZFXMLDocRef::Link{1, this};
    return fSelfLink;
}

bool ZFXMLDoc::IsDocumentCorrect(NodePtr child) {
    return child && child->OwnerDoc() == this;
}

bool ZFXMLDoc::AllowChild(NodePtr child) {
    if (!child)
        return false;
    switch (child->GetNodeType()) {
    case kElementNode:
        return !fDocumentElement;
    case kPINode:
    case kCommentNode:
    case kDocTypeNode:
        return true;
    default:
        return false;
    }
}

void ZFXMLDoc::ChildAdded(NodePtr child) {
    ZFXMLNode::ChildAdded(child);
    int type = child->GetNodeType();
    if (type == kElementNode && !fDocumentElement)
        fDocumentElement = child;
    else if (type == kDocTypeNode)
        fDocType = child;
}

void ZFXMLDoc::ChildRemoved(NodePtr child) {
    ZFXMLNode::ChildRemoved(child);
    if (fDocumentElement.get() == child.get())
        fDocumentElement.reset();
    if (fDocType.get() == child.get())
        fDocType.reset();
}

NodePtr ZFXMLDoc::CloneSelf() const {
    return NodePtr(new ZFXMLDoc(*this));
}

ZRK::SmartPtr<ZFXMLElementNode> ZFXMLDoc::CreateElementNode(const ZFString& name) {
    ZRK::SmartPtr<ZFXMLElementNode> n = ZFXMLElementNode::Make(name);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLAttrNode> ZFXMLDoc::CreateAttrNode(const ZFString& name, const ZFString& value) {
    ZRK::SmartPtr<ZFXMLAttrNode> n = ZFXMLAttrNode::Make(name, value);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLTextNode> ZFXMLDoc::CreateTextNode(const ZFString& data) {
    ZRK::SmartPtr<ZFXMLTextNode> n = ZFXMLTextNode::Make(data);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLCDATANode> ZFXMLDoc::CreateCDATANode(const ZFString& data) {
    ZRK::SmartPtr<ZFXMLCDATANode> n = ZFXMLCDATANode::Make(data);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLCommentNode> ZFXMLDoc::CreateCommentNode(const ZFString& data) {
    ZRK::SmartPtr<ZFXMLCommentNode> n = ZFXMLCommentNode::Make(data);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLPINode> ZFXMLDoc::CreatePINode(const ZFString& target, const ZFString& data) {
    ZRK::SmartPtr<ZFXMLPINode> n = ZFXMLPINode::Make(target, data);
    n->SetOwnerDoc(this);
    return n;
}

ZRK::SmartPtr<ZFXMLDocTypeNode> ZFXMLDoc::CreateDocTypeNode(const ZFString& name) {
    ZRK::SmartPtr<ZFXMLDocTypeNode> n = ZFXMLDocTypeNode::Make(name);
    n->SetOwnerDoc(this);
    return n;
}

NodePtr ZFXMLDoc::GetRoot() {
    for (ZFXMLNode* c = fFirstChild; c; c = c->fNextSibling) {
        if (c->GetNodeType() != kElementNode)
            continue;
        if (!fDocType || SameBytes(c->GetName(), fDocType->GetName()))
            return NodePtr::make_ref(c);
    }
    return NodePtr();
}

int ZFXMLDoc::ImportNode(NodePtr node, bool deep, NodePtr* out) {
    if (!node)
        return ZFXMLDOMException::kNotSupportedErr;
    int type = node->GetNodeType();
    if (type == kDocumentNode || type == kDocTypeNode)
        return ZFXMLDOMException::kNotSupportedErr;
    NodePtr copy = node->Clone(deep);
    if (copy)
        copy->SetOwnerDocumentForSubtree(ZRK::SmartPtr<ZFXMLDoc>::make_ref(this));
    if (out)
        *out = copy;
    return 0;
}

void ZFXMLDoc::AddAttribute(const ZFString& name, const ZFString& value) {
    fDeclAttributes.emplace(name, value);
}

bool ZFXMLDoc::GetAttributeValue(const ZFString& name, ZFString& value) const {
    auto it = fDeclAttributes.find(name);
    if (it == fDeclAttributes.end())
        return false;
    value = it->second;
    return true;
}

bool ZFXMLDoc::GetEntityReplacementText(const ZFString& name, ZFString& out) const {
    if (GetBuiltinReplacementText(name, out))
        return true;
    if (name.size() > 0 && name.c_str()[0] == '#')
        return false;
    if (fDocType)
        return fDocType->GetEntity(name, out);
    return false;
}

bool ZFXMLDoc::GetBuiltinReplacementText(const ZFString& name, ZFString& out) {
    out.clear();
    const char* n = name.c_str();
    unsigned long size = name.size();
    if (size > 0 && n[0] == '#') {
        // A lone number sign names no character.
        if (size < 2)
            return false;
        bool hex = n[1] == 'x';
        uint32_t value = 0;
        for (unsigned long k = hex ? 2 : 1; k < size; ++k) {
            unsigned long c = static_cast<unsigned char>(n[k]);
            if (hex ? !IsHexDigit(c) : !IsDigit(c))
                return false;
            value = hex ? value * 16 + static_cast<uint32_t>(GetHexCharValue(c))
                        : value * 10 + static_cast<uint32_t>(c - '0');
        }
        out = static_cast<unsigned long>(value);
        return true;
    }
    if (size == std::strlen(n)) {
        if (const char* p = PredefinedEntity(name)) {
            out = p;
            return true;
        }
    }
    return false;
}

void ZFXMLDoc::Index() {
    if (!fIndexStale)
        return;
    unsigned long next = 1;
    IndexSubtree(next);
    fIndexStale = false;
}
