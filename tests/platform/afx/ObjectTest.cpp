/*
 * Exercises the runtime class information behind the DYNCREATE macros: making an object from its
 * class record, asking for its kind along the base chain, finding classes by name and failing
 * cleanly. The two local classes share a counter of live objects, which shows when creation and
 * release take effect.
 */
#include "afx/CmdTarget.h"
#include "afx/FileException.h"
#include "afx/ModuleState.h"

#include <gtest/gtest.h>

namespace {

// Counts live CShape objects, CSquare included through its base: 1 after creation, 0 after
// release.
int g_shapes = 0;

class CShape : public CCmdTarget {
    DECLARE_DYNCREATE(CShape)
public:
    CShape() { ++g_shapes; }
    ~CShape() override { --g_shapes; }
};

class CSquare : public CShape {
    DECLARE_DYNCREATE(CSquare)
};

IMPLEMENT_DYNCREATE(CShape, CCmdTarget)
IMPLEMENT_DYNCREATE(CSquare, CShape)

TEST(CRuntimeClass, NamesKindsAndDynamicCreation) {
    CObject* object = RUNTIME_CLASS(CSquare)->CreateObject();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(g_shapes, 1);
    EXPECT_STREQ(object->GetRuntimeClass()->m_lpszClassName, "CSquare");
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CShape)));
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CCmdTarget)));
    EXPECT_TRUE(object->IsKindOf(RUNTIME_CLASS(CObject)));
    EXPECT_FALSE(object->IsKindOf(RUNTIME_CLASS(CFileException)));
    // A COM object core: the creator's reference; releasing it deletes the object.
    auto* target = static_cast<CCmdTarget*>(object);
    EXPECT_EQ(target->GetRefCount(), 1);
    EXPECT_EQ(target->m_pModuleState, AfxGetAppModuleState());
    target->InternalRelease();
    EXPECT_EQ(g_shapes, 0);

    // Classes of the program are listed in the program's state; abstract ones cannot be made.
    EXPECT_EQ(CRuntimeClass::FromName("CShape"), RUNTIME_CLASS(CShape));
    EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
    EXPECT_EQ(RUNTIME_CLASS(CFileException)->CreateObject(), nullptr);

    // With the failure armed, CreateObject reports null and leaves no shape alive; passing 0
    // disarms it again, so that later allocations are not affected.
    platform::testing::FailNoThrowAllocation(1);
    EXPECT_EQ(RUNTIME_CLASS(CShape)->CreateObject(), nullptr);
    platform::testing::FailNoThrowAllocation(0);
    EXPECT_EQ(g_shapes, 0);
}

} // namespace
