/*
 * Keeps head, tail and count in step while nodes move between the chain and a node cache. Append
 * draws nodes from the cache and Unlink gives them back, so steady queue use can reuse nodes.
 */
#include "memsource/PointerList.h"

CPointerList::CPointerList() : m_pHead(nullptr), m_pTail(nullptr), m_nCount(0) {}

CPointerList::~CPointerList() {
    Clear();
}

CListNode* CPointerList::Append(void* pItem) {
    CListNode* pNode = m_cache.TakeNode();
    if (pNode == nullptr)
        return nullptr;
    pNode->m_pItem = pItem;
    pNode->m_pNext = nullptr;
    pNode->m_pPrev = m_pTail;
    if (m_pTail != nullptr)
        m_pTail->m_pNext = pNode;
    else
        m_pHead = pNode;
    m_pTail = pNode;
    ++m_nCount;
    return pNode;
}

void* CPointerList::TakeFirst() {
    // On an empty list the head is null, which Unlink answers with null.
    return Unlink(m_pHead);
}

void* CPointerList::Unlink(CListNode* pNode) {
    if (pNode == nullptr)
        return nullptr;
    if (pNode->m_pPrev != nullptr)
        pNode->m_pPrev->m_pNext = pNode->m_pNext;
    else
        m_pHead = pNode->m_pNext;
    if (pNode->m_pNext != nullptr)
        pNode->m_pNext->m_pPrev = pNode->m_pPrev;
    else
        m_pTail = pNode->m_pPrev;
    // The item is read before the node goes back, because the cache may reuse or free it.
    void* pItem = pNode->m_pItem;
    m_cache.ReturnNode(pNode);
    --m_nCount;
    return pItem;
}

void* CPointerList::NextItem(CListNode*& pPosition) const {
    if (pPosition == nullptr)
        return nullptr;
    void* pItem = pPosition->m_pItem;
    // Moving on before returning lets a caller unlink the node it has just visited.
    pPosition = pPosition->m_pNext;
    return pItem;
}

CListNode* CPointerList::FindNode(void* pItem) const {
    for (CListNode* pNode = m_pHead; pNode != nullptr; pNode = pNode->m_pNext) {
        if (pNode->m_pItem == pItem)
            return pNode;
    }
    return nullptr;
}

BOOL CPointerList::AppendAll(const CPointerList& other) {
    for (CListNode* pNode = other.m_pHead; pNode != nullptr; pNode = pNode->m_pNext) {
        if (Append(pNode->m_pItem) == nullptr)
            return FALSE;
    }
    return TRUE;
}

void CPointerList::Clear() {
    CListNode* pNode = m_pHead;
    while (pNode != nullptr) {
        // The link is read first, since the node is gone after the delete.
        CListNode* pNext = pNode->m_pNext;
        delete pNode;
        pNode = pNext;
    }
    m_pHead = nullptr;
    m_pTail = nullptr;
    m_nCount = 0;
}
