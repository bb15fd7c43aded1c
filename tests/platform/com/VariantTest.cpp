/*
 * Checks how VARIANT values are converted, copied and cleared, mostly through VariantChangeType.
 * Make turns a compact Value into a live VARIANT, the call under test runs, and ExpectValue
 * compares the outcome with a second Value, so input and expectation share one notation. A table
 * drives the plain conversions, while separate tests cover references, objects, in-place use and
 * failures, where ownership matters as much as the value. A VARIANT built from text owns its
 * string and has to be cleared; one that borrows the address of a local variable does not own it.
 */
#include "com/Dispatch.h"
#include "com/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>

namespace {

// A value as a table writes it: the type, and the number or text that goes with it.
struct Value {
    // Decides which of the two fields below counts: text for VT_BSTR, number for the numeric types
    // and for VT_BOOL, neither for the rest.
    VARTYPE vt;
    double number;
    const char16_t* text;
};

Value Empty() {
    return {VT_EMPTY, 0, nullptr};
}
Value I2(double v) {
    return {VT_I2, v, nullptr};
}
Value I4(double v) {
    return {VT_I4, v, nullptr};
}
Value R8(double v) {
    return {VT_R8, v, nullptr};
}
Value Bool(bool v) {
    // True is held as -1, the numeric value of VARIANT_TRUE, though Make and ExpectValue only ask
    // whether the number is zero.
    return {VT_BOOL, v ? -1.0 : 0.0, nullptr};
}
Value Str(const char16_t* s) {
    return {VT_BSTR, 0, s};
}
// For types that carry no payload in the table, such as VT_NULL, or VT_DISPATCH standing for a
// null object pointer.
Value Of(VARTYPE vt) {
    return {vt, 0, nullptr};
}

// The caller owns the result and must clear it when it holds text, because a new string is
// allocated for each call. Numbers travel as double, which holds every LONG exactly, but they must
// lie within the range of the chosen type for the casts to be valid.
VARIANT Make(const Value& v) {
    VARIANT var;
    VariantInit(&var);
    var.vt = v.vt;
    switch (v.vt) {
    case VT_I2:
        var.iVal = static_cast<SHORT>(v.number);
        break;
    case VT_I4:
        var.lVal = static_cast<LONG>(v.number);
        break;
    case VT_R8:
        var.dblVal = v.number;
        break;
    case VT_BOOL:
        var.boolVal = v.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    case VT_BSTR:
        var.bstrVal = SysAllocString(v.text);
        break;
    default:
        // Clears the full eight bytes of the union, so a VT_DISPATCH value made here holds a null
        // pointer.
        var.llVal = 0;
        break;
    }
    return var;
}

std::u16string TextOf(const VARIANT& v) {
    // Takes the length from the string's own prefix instead of stopping at the first zero
    // character, so text such as a, 0, b comes back with all three characters.
    return std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

void ExpectValue(const VARIANT& actual, const Value& expected) {
    // A wrong type ends this helper at once, since reading another union member would say nothing
    // useful. Only the helper returns; the calling test goes on and still reaches its clean-up.
    ASSERT_EQ(actual.vt, expected.vt);
    switch (expected.vt) {
    case VT_I2:
        EXPECT_EQ(actual.iVal, static_cast<SHORT>(expected.number));
        break;
    case VT_I4:
        EXPECT_EQ(actual.lVal, static_cast<LONG>(expected.number));
        break;
    case VT_R8:
        // Allows a few units in the last place, and treats 0 and -0 as equal.
        EXPECT_DOUBLE_EQ(actual.dblVal, expected.number);
        break;
    case VT_BOOL:
        EXPECT_EQ(actual.boolVal, expected.number != 0 ? VARIANT_TRUE : VARIANT_FALSE);
        break;
    case VT_BSTR:
        // An empty text result must still be an allocated string of length zero, so a null pointer
        // fails here even when the expected text is "".
        ASSERT_NE(actual.bstrVal, nullptr);
        EXPECT_EQ(TextOf(actual), expected.text);
        break;
    // The table expects only null objects; conversions that yield a real object are checked by
    // their own test.
    case VT_DISPATCH:
        EXPECT_EQ(actual.pdispVal, nullptr);
        break;
    // VT_EMPTY and VT_NULL have nothing beyond the type to compare.
    default:
        break;
    }
}

// One row of the conversion table. The first field is printed with a failure, to tell which row it
// came from.
struct ChangeCase {
    const char* what;
    Value from;
    VARTYPE to;
    USHORT flags;
    // Compared exactly, so a number that is too large and text that is no number at all are told
    // apart.
    HRESULT result;
    Value expected; // meaningful when result is S_OK
};

// Rounding comes before the range check, which matters at the edges: 32767.5 goes to the even
// 32768 and overflows I2, while -32768.5 goes to the even -32768 and fits. Text follows the same
// path once parsed, so "2.5" gives 2 and "1e3" gives 1000. Rows that fail leave the expected value
// as {}, which is not read.
const ChangeCase kChangeCases[] = {
    // Integers narrow only when they fit.
    {"I4 fits I2", I4(32767), VT_I2, 0, S_OK, I2(32767)},
    {"I4 lowest I2", I4(-32768), VT_I2, 0, S_OK, I2(-32768)},
    {"I4 40000 overflows I2", I4(40000), VT_I2, 0, DISP_E_OVERFLOW, {}},
    {"I4 -32769 overflows I2", I4(-32769), VT_I2, 0, DISP_E_OVERFLOW, {}},
    {"I2 widens", I2(-7), VT_I4, 0, S_OK, I4(-7)},
    {"I4 to R8", I4(-2147483647.0 - 1), VT_R8, 0, S_OK, R8(-2147483648.0)},
    // Reals round to nearest, halves to even, and then must fit.
    {"R8 2.5 to I2", R8(2.5), VT_I2, 0, S_OK, I2(2)},
    {"R8 3.5 to I2", R8(3.5), VT_I2, 0, S_OK, I2(4)},
    {"R8 -2.5 to I2", R8(-2.5), VT_I2, 0, S_OK, I2(-2)},
    {"R8 1.4999 to I4", R8(1.4999), VT_I4, 0, S_OK, I4(1)},
    {"R8 -0.6 to I4", R8(-0.6), VT_I4, 0, S_OK, I4(-1)},
    {"R8 32767.5 rounds out of I2", R8(32767.5), VT_I2, 0, DISP_E_OVERFLOW, {}},
    {"R8 -32768.5 rounds into I2", R8(-32768.5), VT_I2, 0, S_OK, I2(-32768)},
    {"R8 2147483647.5 rounds out of I4", R8(2147483647.5), VT_I4, 0, DISP_E_OVERFLOW, {}},
    {"R8 1e300 to I4", R8(1e300), VT_I4, 0, DISP_E_OVERFLOW, {}},
    {"R8 NaN to I4", R8(std::nan("")), VT_I4, 0, DISP_E_OVERFLOW, {}},
    // Text to numbers.
    {"text abc to I2", Str(u"abc"), VT_I2, 0, DISP_E_TYPEMISMATCH, {}},
    {"empty text to I4", Str(u""), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
    {"blank text to I4", Str(u"   "), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
    {"number then junk", Str(u"12abc"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
    {"lone sign", Str(u"-"), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
    {"exponent without digits", Str(u"1e"), VT_R8, 0, DISP_E_TYPEMISMATCH, {}},
    {"blanks around a number", Str(u" \t42 "), VT_I4, 0, S_OK, I4(42)},
    {"negative text", Str(u"-17"), VT_I2, 0, S_OK, I2(-17)},
    {"plus sign", Str(u"+5"), VT_I2, 0, S_OK, I2(5)},
    {"text 1.5 rounds to 2", Str(u"1.5"), VT_I2, 0, S_OK, I2(2)},
    {"text 2.5 rounds to 2", Str(u"2.5"), VT_I2, 0, S_OK, I2(2)},
    {"text with exponent", Str(u"1e3"), VT_I4, 0, S_OK, I4(1000)},
    {"text 40000 overflows I2", Str(u"40000"), VT_I2, 0, DISP_E_OVERFLOW, {}},
    {"text beyond 64 bits overflows I4",
     Str(u"123456789012345678901234"),
     VT_I4,
     0,
     DISP_E_OVERFLOW,
     {}},
    {"text beyond any double", Str(u"1e999"), VT_R8, 0, DISP_E_OVERFLOW, {}},
    {"text to R8", Str(u"0.25"), VT_R8, 0, S_OK, R8(0.25)},
    {"leading point", Str(u".5"), VT_R8, 0, S_OK, R8(0.5)},
    // Numbers to text.
    {"I2 to text", I2(-5), VT_BSTR, 0, S_OK, Str(u"-5")},
    {"I4 to text", I4(123456), VT_BSTR, 0, S_OK, Str(u"123456")},
    {"R8 1.5 to text", R8(1.5), VT_BSTR, 0, S_OK, Str(u"1.5")},
    {"R8 0.1 to text", R8(0.1), VT_BSTR, 0, S_OK, Str(u"0.1")},
    {"R8 100 to text", R8(100), VT_BSTR, 0, S_OK, Str(u"100")},
    {"R8 1e20 to text", R8(1e20), VT_BSTR, 0, S_OK, Str(u"1E+20")},
    {"R8 third to text", R8(1.0 / 3), VT_BSTR, 0, S_OK, Str(u"0.333333333333333")},
    {"R8 -0 to text", R8(-0.0), VT_BSTR, 0, S_OK, Str(u"0")},
    // Booleans: true is -1 as a number, any non-zero number is true.
    {"true to I2", Bool(true), VT_I2, 0, S_OK, I2(-1)},
    {"true to I4", Bool(true), VT_I4, 0, S_OK, I4(-1)},
    {"false to R8", Bool(false), VT_R8, 0, S_OK, R8(0)},
    {"true to text", Bool(true), VT_BSTR, 0, S_OK, Str(u"-1")},
    {"false to text", Bool(false), VT_BSTR, 0, S_OK, Str(u"0")},
    {"true to text, alpha", Bool(true), VT_BSTR, VARIANT_ALPHABOOL, S_OK, Str(u"True")},
    {"false to text, alpha", Bool(false), VT_BSTR, VARIANT_ALPHABOOL, S_OK, Str(u"False")},
    {"I2 0 to bool", I2(0), VT_BOOL, 0, S_OK, Bool(false)},
    {"I4 7 to bool", I4(7), VT_BOOL, 0, S_OK, Bool(true)},
    {"R8 0.5 to bool", R8(0.5), VT_BOOL, 0, S_OK, Bool(true)},
    {"text True to bool", Str(u"True"), VT_BOOL, 0, S_OK, Bool(true)},
    {"text FALSE to bool", Str(u" FALSE "), VT_BOOL, 0, S_OK, Bool(false)},
    {"text 0 to bool", Str(u"0"), VT_BOOL, 0, S_OK, Bool(false)},
    {"text 2 to bool", Str(u"2"), VT_BOOL, 0, S_OK, Bool(true)},
    {"text yes to bool", Str(u"yes"), VT_BOOL, 0, DISP_E_TYPEMISMATCH, {}},
    // Empty reads as zero, false and "".
    {"empty to I2", Empty(), VT_I2, 0, S_OK, I2(0)},
    {"empty to I4", Empty(), VT_I4, 0, S_OK, I4(0)},
    {"empty to R8", Empty(), VT_R8, 0, S_OK, R8(0)},
    {"empty to bool", Empty(), VT_BOOL, 0, S_OK, Bool(false)},
    {"empty to text", Empty(), VT_BSTR, 0, S_OK, Str(u"")},
    {"empty to object", Empty(), VT_DISPATCH, 0, S_OK, Of(VT_DISPATCH)},
    // No conversion exists.
    {"number to object", I2(1), VT_DISPATCH, 0, DISP_E_TYPEMISMATCH, {}},
    {"text to object", Str(u"5"), VT_DISPATCH, 0, DISP_E_TYPEMISMATCH, {}},
    {"null to number", Of(VT_NULL), VT_I4, 0, DISP_E_TYPEMISMATCH, {}},
    {"number to empty", I4(3), VT_EMPTY, 0, DISP_E_TYPEMISMATCH, {}},
    {"to a type not handled", I4(3), VT_DATE, 0, DISP_E_BADVARTYPE, {}},
    {"to a reference", I4(3), VT_BYREF | VT_I4, 0, E_INVALIDARG, {}},
};

TEST(VariantChangeType, ConvertsAsTheTableSays) {
    for (const ChangeCase& c : kChangeCases) {
        SCOPED_TRACE(c.what);
        VARIANT from = Make(c.from);
        VARIANT to;
        // The destination must be a valid variant before the call, because a successful conversion
        // releases what it held before.
        VariantInit(&to);
        EXPECT_EQ(VariantChangeType(&to, &from, c.flags, c.to), c.result);
        // On failure the destination has to keep the VT_EMPTY set by VariantInit.
        if (c.result == S_OK)
            ExpectValue(to, c.expected);
        else
            EXPECT_EQ(to.vt, VT_EMPTY);
        EXPECT_EQ(VariantClear(&to), S_OK);
        EXPECT_EQ(VariantClear(&from), S_OK);
    }
}

TEST(VariantChangeType, ConvertsInPlaceAndFreesTheOldValue) {
    // Source and destination are the same variant, so the text must be read before it is released.
    // The value goes from "1234" to the number 1234 and back to newly allocated text.
    VARIANT v = Make(Str(u"1234"));
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I2), S_OK);
    ExpectValue(v, I2(1234));
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BSTR), S_OK);
    ExpectValue(v, Str(u"1234"));
    VariantClear(&v);
}

TEST(VariantChangeType, FailureLeavesTheDestinationAsItWas) {
    // 100000 is above 32767, so the conversion fails and the text in the destination must survive.
    VARIANT from = Make(I4(100000));
    VARIANT to = Make(Str(u"old"));
    EXPECT_EQ(VariantChangeType(&to, &from, 0, VT_I2), DISP_E_OVERFLOW);
    ExpectValue(to, Str(u"old"));
    // With one variant in both roles, a failure must also keep the source text, so the old value
    // can be released only after the conversion has succeeded.
    VARIANT self = Make(Str(u"abc"));
    EXPECT_EQ(VariantChangeType(&self, &self, 0, VT_I4), DISP_E_TYPEMISMATCH);
    ExpectValue(self, Str(u"abc"));
    VariantClear(&to);
    VariantClear(&self);
}

TEST(VariantChangeType, ReadsThroughReferences) {
    LONG value = 40000;
    VARIANT ref;
    ref.vt = VT_BYREF | VT_I4;
    // The variant borrows the address of the local number and owns nothing.
    ref.plVal = &value;
    VARIANT to;
    VariantInit(&to);
    EXPECT_EQ(VariantChangeType(&to, &ref, 0, VT_I2), DISP_E_OVERFLOW);
    // Changing the number behind the reference changes the next result, which shows that it is
    // read at each call: 40000 overflowed I2, and 12 now becomes "12".
    value = 12;
    ASSERT_EQ(VariantChangeType(&to, &ref, 0, VT_BSTR), S_OK);
    ExpectValue(to, Str(u"12"));
    VariantClear(&to);

    // A reference to a variant that holds text.
    VARIANT inner = Make(Str(u"7"));
    // Two steps are needed here: follow the pointer to the inner variant, then parse its text "7"
    // into an I2.
    VARIANT outer;
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &inner;
    ASSERT_EQ(VariantChangeTypeEx(&to, &outer, LOCALE_SYSTEM_DEFAULT, 0, VT_I2), S_OK);
    ExpectValue(to, I2(7));
    // Clearing a reference leaves what it points to alone.
    EXPECT_EQ(VariantClear(&outer), S_OK);
    ExpectValue(inner, Str(u"7"));
    VariantClear(&inner);
}

// An object whose value property (DISPID_VALUE) gives a fixed number.
class ValueObject : public IDispatch {
public:
    explicit ValueObject(LONG value) : m_value(value) {}
    // Starts at 1 for the test's own hold on the object. It is public so that tests can compare
    // the count before and after a call.
    ULONG refs = 1;
    // Counts successful reads through Invoke, which shows whether a conversion asked the object
    // for its value.
    int valueReads = 0;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IDispatch) {
            *ppv = static_cast<IDispatch*>(this);
            // The pointer handed out carries its own reference, which the receiver must release.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Nothing is deleted at zero, because the tests keep these objects on the stack.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT* count) override {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        // Accepts only a property read of the default member without arguments. The argument block
        // is dereferenced, so the caller must supply one even when it is empty.
        if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || params->cArgs != 0)
            return DISP_E_MEMBERNOTFOUND;
        ++valueReads;
        // Writes over the result without clearing it, so the caller must pass a variant that owns
        // nothing.
        result->vt = VT_I4;
        result->lVal = m_value;
        return S_OK;
    }

private:
    LONG m_value;
};

TEST(VariantChangeType, AnObjectConvertsThroughItsValueProperty) {
    ValueObject object(42);
    VARIANT v;
    v.vt = VT_DISPATCH;
    // Stored without AddRef, so this variant must not be cleared: that would release a reference
    // it never took.
    v.pdispVal = &object;
    VARIANT to;
    VariantInit(&to);
    // Invoke yields the I4 value 42, which is then converted to text like any other number.
    ASSERT_EQ(VariantChangeType(&to, &v, 0, VT_BSTR), S_OK);
    ExpectValue(to, Str(u"42"));
    EXPECT_EQ(object.valueReads, 1);
    EXPECT_EQ(VariantChangeType(&to, &v, 0, VT_I2), S_OK);
    ExpectValue(to, I2(42));
    // The flag forbids asking for the value property, so no conversion is left. The read count
    // stays at the 2 reached by the calls above.
    EXPECT_EQ(VariantChangeType(&to, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(object.valueReads, 2);

    // As an interface it stays the same object, with a reference of its own.
    ASSERT_EQ(VariantChangeType(&to, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(to.punkVal, static_cast<IUnknown*>(&object));
    // One reference for the test and one for the destination; clearing the destination brings the
    // count back to 1.
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&to);
    EXPECT_EQ(object.refs, 1u);

    VARIANT none;
    none.vt = VT_DISPATCH;
    none.pdispVal = nullptr;
    // A null object has no value property to ask for, so the result is a type mismatch.
    EXPECT_EQ(VariantChangeType(&to, &none, 0, VT_I4), DISP_E_TYPEMISMATCH);
}

TEST(VariantCopy, CopiesTextWholeAndCountsReferences) {
    const OLECHAR text[] = {u'a', 0, u'b'};
    VARIANT source;
    source.vt = VT_BSTR;
    // The explicit length keeps the zero in the middle; SysAllocString would stop after the first
    // character.
    source.bstrVal = SysAllocStringLen(text, 3);
    VARIANT copy = Make(I4(1));
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    ASSERT_EQ(copy.vt, VT_BSTR);
    // The copy needs its own allocation. Clearing the source below and reading the copy again
    // confirms that they share no storage.
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(TextOf(copy), std::u16string(text, 3));
    VariantClear(&source);
    EXPECT_EQ(TextOf(copy), std::u16string(text, 3));

    ValueObject object(1);
    VARIANT v;
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK); // also frees the text copy
    EXPECT_EQ(object.refs, 2u);
    // Copying a variant onto itself must leave the count at 2. Releasing the destination first
    // would drop the reference that the source still relies on.
    EXPECT_EQ(VariantCopy(&copy, &copy), S_OK);
    EXPECT_EQ(object.refs, 2u);
    VariantClear(&copy);
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(copy.vt, VT_EMPTY);
}

TEST(VariantCopyInd, CopiesTheValueBehindAReference) {
    BSTR text = SysAllocString(u"ref");
    VARIANT ref;
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &text;
    VARIANT copy;
    VariantInit(&copy);
    // Follows the reference, so the copy has plain type VT_BSTR without VT_BYREF and owns a
    // separate string.
    ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
    ASSERT_EQ(copy.vt, VT_BSTR);
    EXPECT_NE(copy.bstrVal, text);
    EXPECT_EQ(TextOf(copy), u"ref");
    VariantClear(&copy);
    // The reference variant owns nothing, so the original string is freed directly, once, apart
    // from the copy.
    SysFreeString(text);
}

TEST(Variant, TypesItDoesNotHandleAreRefusedAndLeftAlone) {
    VARIANT v;
    // An array type stands for the kinds that are refused. Clearing must report the error and
    // leave the type as it was, not reset it to VT_EMPTY.
    v.vt = VT_ARRAY | VT_I4;
    v.parray = nullptr;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_I4);
    VARIANT copy;
    VariantInit(&copy);
    EXPECT_EQ(VariantCopy(&copy, &v), DISP_E_BADVARTYPE);
    // VT_I4 is a supported target, so the refusal here comes from the source type.
    EXPECT_EQ(VariantChangeType(&copy, &v, 0, VT_I4), DISP_E_BADVARTYPE);
    EXPECT_EQ(copy.vt, VT_EMPTY);
}

TEST(Variant, HasThePublishedLayout) {
    // The two-byte type and three two-byte reserved words fill the first eight bytes, which puts
    // the value members at offset 8. With eight-byte pointers the whole variant is 8 + 16 = 24
    // bytes.
    EXPECT_EQ(offsetof(VARIANT, vt), 0u);
    EXPECT_EQ(offsetof(VARIANT, lVal), 8u);
    EXPECT_EQ(offsetof(VARIANT, dblVal), 8u);
    EXPECT_EQ(offsetof(VARIANT, bstrVal), 8u);
    EXPECT_EQ(sizeof(DECIMAL), 16u);
    // Two pointers of a record reference follow the type and its three reserved words.
    EXPECT_EQ(sizeof(VARIANT), 8 + 2 * sizeof(void*));
    EXPECT_EQ(VARIANT_TRUE, -1);
    EXPECT_EQ(sizeof(VARIANT_BOOL), 2u);
    EXPECT_EQ(sizeof(DISPID), 4u);
}

} // namespace
