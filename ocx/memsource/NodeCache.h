// CNodeCache: the spare nodes of one CPointerList, chained through their next pointers, so
// that steady traffic through the list does not allocate. Not thread-safe: the list's user
// guards it.
#pragma once

#include "memsource/ListNode.h"
#include "win32/Types.h"

class CNodeCache {
public:
    CNodeCache();
    // Frees every cached node.
    ~CNodeCache();
    CNodeCache(const CNodeCache&) = delete;
    CNodeCache& operator=(const CNodeCache&) = delete;

    // A cached node, or a newly allocated one; null when the heap is exhausted.
    CListNode* TakeNode();
    // Keeps the node while fewer than the capacity are cached, else frees it.
    void ReturnNode(CListNode* pNode);

    LONG Capacity() const { return m_nCapacity; }
    LONG Count() const { return m_nCount; }

private:
    LONG m_nCapacity;
    LONG m_nCount;
    CListNode* m_pHead;
};
