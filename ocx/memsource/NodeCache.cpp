/*
 * Keeps up to ten spare list nodes as a stack, so the node returned last is handed out first.
 */
#include "memsource/NodeCache.h"

#include "com/Alloc.h"

CNodeCache::CNodeCache() : m_nCapacity(10), m_nCount(0), m_pHead(nullptr) {}

CNodeCache::~CNodeCache() {
    while (m_pHead != nullptr) {
        CListNode* pNext = m_pHead->m_pNext;
        delete m_pHead;
        m_pHead = pNext;
    }
    m_nCount = 0;
}

// Neither a new nor a cached node has its fields cleared; the caller must set them.
CListNode* CNodeCache::TakeNode() {
    if (m_pHead == nullptr)
        return new (platform::nothrow) CListNode;
    CListNode* pNode = m_pHead;
    m_pHead = pNode->m_pNext;
    --m_nCount;
    return pNode;
}

void CNodeCache::ReturnNode(CListNode* pNode) {
    if (m_nCount < m_nCapacity) {
        pNode->m_pNext = m_pHead;
        m_pHead = pNode;
        ++m_nCount;
    } else {
        delete pNode;
    }
}
