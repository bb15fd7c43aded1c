// CPointerList: a doubly linked list of untyped pointers that owns its nodes and never its
// items, recycling up to ten unlinked nodes. A position is a node; a null position is the end.
// Not thread-safe: every user guards the list with a lock of its own.
#pragma once

#include "memsource/ListNode.h"
#include "memsource/NodeCache.h"

class CPointerList {
public:
    CPointerList();
    // Clears the list and frees the cached nodes.
    ~CPointerList();
    CPointerList(const CPointerList&) = delete;
    CPointerList& operator=(const CPointerList&) = delete;

    // Appends after the tail; null (list unchanged) only when no node can be had.
    CListNode* Append(void* pItem);
    // Unlinks the head and returns its item; null for an empty list.
    void* TakeFirst();
    // Unlinks the node and returns its item; a null node gives null.
    void* Unlink(CListNode* pNode);
    CListNode* First() const { return m_pHead; }
    // Returns the item at the position and moves the position on; null at the end.
    void* NextItem(CListNode*& pPosition) const;
    void* ItemAt(CListNode* pPosition) const { return pPosition ? pPosition->m_pItem : nullptr; }
    // The node nearest the head that holds the item, or null.
    CListNode* FindNode(void* pItem) const;
    // Appends every item of the other list in order; FALSE at the first failed Append, with
    // the items appended so far kept.
    BOOL AppendAll(const CPointerList& other);
    // Frees every node; freed nodes bypass the cache.
    void Clear();
    LONG Count() const { return m_nCount; }
    LONG CachedNodes() const { return m_cache.Count(); }

private:
    CListNode* m_pHead;
    CListNode* m_pTail;
    LONG m_nCount;
    CNodeCache m_cache;
};
