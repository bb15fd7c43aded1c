// CListNode: one link of a CPointerList. The item is not owned.
#pragma once

struct CListNode {
    CListNode* m_pPrev;
    CListNode* m_pNext;
    void* m_pItem;
};
