// The settings-field text format: how each value type is written, how a line is taken
// apart when read, and how reading survives lines that fit nothing.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "App/Source/Profile/PlayerFields.h"

namespace {

using namespace tarn;

// A small owner: a few fields of each kind, registered in this order.
struct Owner {
    // Fields join a list when they are declared while it is registering, and in that order.
    // Registration is switched off again at the end so that fields declared later by a test do not
    // join by accident.
    Owner()
    {
        list.SetRegistering(true);
        section.Register("SECTION");
        text.Init("Text", "start", "not written");
        number.Declare("Number", 5, 0, 100, nullptr);
        ratio.Declare("Ratio", 0.5f, -10.0f, 10.0f, "a comment");
        flag.Declare("Flag", false, false, true, nullptr);
        // The range covers all 32 bits, so storing the largest value clamps nothing.
        mask.Declare("Mask", 0, 0, 4294967295u, nullptr);
        small.Declare("Small", 20, 5, 120, nullptr);
        binding.Init("Binding", 0, 89);
        list.SetRegistering(false);
    }

    // The whole list as text, in registration order, ready to be given back to Read.
    std::string Written()
    {
        PFTextOutput out;
        EXPECT_TRUE(list.WriteAll(&out));
        return out.text;
    }
    void Read(const std::string& text) { list.ReadText(text.data(), text.size()); }

    // Declared before the fields, so it is built before them and destroyed after them.
    PFFieldList list;
    PFDataSeparator section;
    PFString text;
    PFData<int32_t> number;
    PFData<float> ratio;
    PFData<bool> flag;
    PFData<uint32_t> mask;
    PFData<uint16_t> small;
    PFController binding;
};

// Writes a single field without going through a list.
std::string WriteOne(BasePF& field)
{
    PFTextOutput out;
    EXPECT_TRUE(field.Write(&out));
    return out.text;
}

TEST(FieldTextTest, FloatsUseTenDecimalsOnlyForSmallNonZeroValues)
{
    struct Case {
        float value;
        const char* text;
    };
    // The choice goes by magnitude, so -0.0005 gets ten decimals as well. 0.001 is already large
    // enough for five, and zero is excluded from the long form.
    const Case cases[] = {
        {0.0005f, "0.0005000000"}, {0.0f, "0.00000"},       {2.0f, "2.00000"},
        {-0.0005f, "-0.0005000000"}, {0.001f, "0.00100"},   {-25.5f, "-25.50000"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        FormatFieldFloat(c.value, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.text) << c.value;
    }
}

TEST(FieldTextTest, EachFieldKindWritesItsLine)
{
    Owner owner;
    // All bits set: the value is written through a signed 32-bit number, which is why the line
    // below reads -1.
    owner.mask.Set(4294967295u);
    // A section starts with an empty line and has no value of its own.
    EXPECT_EQ(WriteOne(owner.section), "\n[ SECTION ]\n");
    EXPECT_EQ(WriteOne(owner.text), "Text=\"start\"\n"); // the comment is never written
    EXPECT_EQ(WriteOne(owner.ratio), "Ratio=\"0.50000\" // a comment\n");
    EXPECT_EQ(WriteOne(owner.flag), "Flag=\"0\"\n");
    EXPECT_EQ(WriteOne(owner.mask), "Mask=\"-1\"\n");
    EXPECT_EQ(WriteOne(owner.binding), "Binding=\"(0, 89)\"\n");
}

TEST(FieldTextTest, UnsignedValuesReadBackFromTheirSignedText)
{
    Owner owner;
    owner.mask.Set(4294967295u);
    const std::string text = owner.Written();
    // A different value goes in first, so that the check proves the text was read and not that the
    // field was left alone.
    owner.mask.Set(7);
    owner.Read(text);
    EXPECT_EQ(owner.mask.Get(), 4294967295u);
    // The plain unsigned form is accepted as well as the signed one.
    owner.Read("Mask=\"4294967295\"\n");
    EXPECT_EQ(owner.mask.Get(), 4294967295u);
    // An unsigned short keeps the low 16 bits of the number, then its range.
    owner.Read("Small=\"65546\"\n"); // 65546 & 0xFFFF = 10
    EXPECT_EQ(owner.small.Get(), 10);
}

TEST(FieldTextTest, ValueTextIsCutOutOfTheLine)
{
    struct Case {
        const char* line;
        const char* text; // the text field's value after reading the line
    };
    // The first equals sign ends the key, and two slashes start a comment even inside quotes. One
    // outer pair of quotes is removed if present, inner ones stay. The key must match exactly
    // apart from letter case: a blank before or after it leaves the default "start".
    const Case cases[] = {
        {"Text=\"quoted\" // comment", "quoted"},
        {"Text=unquoted", "unquoted"},
        {"Text=unquoted // comment", "unquoted "},
        {"Text=", ""},
        {"Text=\"a//b\"", "a"},
        {"Text=\"in\"ner\"", "in\"ner"},
        {"TEXT=\"other case\"", "other case"},
        {"Text=\"missing closing quote", "missing closing quote"},
        {"Text=\"a=b\"", "a=b"},
        {" Text=\"blank before\"", "start"},
        {"Text =\"blank after\"", "start"},
        {"//Text=\"commented out\"", "start"},
        {"Text\"no equals sign\"", "start"},
    };
    for (const Case& c : cases) {
        // A new owner for each line, so "start" reliably means that the line matched nothing.
        Owner owner;
        owner.Read(std::string(c.line) + "\n");
        EXPECT_STREQ(owner.text.Get(), c.text) << c.line;
    }
}

TEST(FieldTextTest, NumbersAreParsedAndClamped)
{
    struct Case {
        const char* line;
        int32_t number;
        float ratio;
        bool flag;
    };
    // Each line touches one field, and the other two columns hold the defaults 5, 0.5 and false.
    // An empty number leaves the field as it was, whereas text without digits counts as 0. Numbers
    // too large for the type end at the range's limit instead of wrapping.
    const Case cases[] = {
        {"Number=\"42\"", 42, 0.5f, false},
        {"Number=\"1000\"", 100, 0.5f, false},   // above max
        {"Number=\"-3\"", 0, 0.5f, false},       // below min
        {"Number=", 5, 0.5f, false},             // empty: unchanged
        {"Number=\"abc\"", 0, 0.5f, false},      // no digits: 0, as the C conversion gives
        {"Number=\"99999999999\"", 100, 0.5f, false},
        {"Ratio=\"2.25\" // comment", 5, 2.25f, false},
        {"Ratio=\"1e30\"", 5, 10.0f, false},
        {"Ratio=\"nan\"", 5, 0.5f, false},       // not a number: unchanged
        {"Flag=\"0\"", 5, 0.5f, false},
        {"Flag=\"1\"", 5, 0.5f, true},
        {"Flag=\"false\"", 5, 0.5f, true},       // anything but "0" is set
        {"Flag=0 // comment", 5, 0.5f, true},    // the text is "0 "
    };
    for (const Case& c : cases) {
        Owner owner;
        owner.Read(std::string(c.line) + "\n");
        EXPECT_EQ(owner.number.Get(), c.number) << c.line;
        // Exact comparison works because 0.5, 2.25 and 10 have exact float representations.
        EXPECT_EQ(owner.ratio.Get(), c.ratio) << c.line;
        EXPECT_EQ(owner.flag.Get(), c.flag) << c.line;
    }
}

TEST(FieldTextTest, DefaultOutsideTheRangeStaysUntilTheFirstStore)
{
    PFData<int32_t> strength;
    // The default of 70 lies below the minimum of 80. Declaring and resetting keep it as it is;
    // clamping happens in Set, whose result gives access to the value actually stored.
    strength.Declare("AI Driver Strength", 70, 80, 120, nullptr);
    EXPECT_EQ(strength.Get(), 70);
    strength.Reset();
    EXPECT_EQ(strength.Get(), 70);
    EXPECT_EQ(*strength.Set(65), 80);
    EXPECT_EQ(*strength.Set(130), 120);
}

TEST(FieldTextTest, BindingsTakeOneOrTwoNumbers)
{
    struct Case {
        const char* text;
        int32_t device;
        int32_t code;
        bool complete;
    };
    // Both numbers are needed for success, but a failed parse still overwrites the binding: "(1)"
    // leaves code 0, not the earlier 89. Without the opening bracket nothing is read and both
    // become 0. Numbers beyond 32 bits stop at INT32_MAX.
    const Case cases[] = {
        {"(1, 3)", 1, 3, true},   {"(1,3)", 1, 3, true},   {"(1)", 1, 0, false},
        {"()", 0, 0, false},      {"1, 3", 0, 0, false},   {"(-1, 99999999999)", -1, INT32_MAX, true},
    };
    for (const Case& c : cases) {
        PFController binding;
        binding.Init("Binding", 0, 89);
        EXPECT_EQ(binding.Parse(c.text), c.complete) << c.text;
        EXPECT_EQ(binding.device, c.device) << c.text;
        EXPECT_EQ(binding.code, c.code) << c.text;
    }
}

TEST(FieldTextTest, RepeatedKeysFillFieldsOfTheSameNameInOrder)
{
    PFFieldList list;
    PFString first;
    PFString second;
    PFString only;
    list.SetRegistering(true);
    first.Init("GDB", "", nullptr);
    // Same name as the first field apart from letter case, so the two share the key.
    second.Init("gdb", "", nullptr);
    only.Init("Once", "", nullptr);
    list.SetRegistering(false);
    // The first GDB line fills the first field and the second line the next one. The third finds
    // no field left and is dropped, as is the second "Once", so a repeated key does not overwrite
    // an earlier value.
    const std::string text = "GDB=\"one\"\nGDB=\"two\"\nGDB=\"three\"\nOnce=\"a\"\nOnce=\"b\"\n";
    list.ReadText(text.data(), text.size());
    EXPECT_STREQ(first.Get(), "one");
    EXPECT_STREQ(second.Get(), "two");
    EXPECT_STREQ(only.Get(), "a");
}

TEST(FieldTextTest, OnlyFieldsDeclaredWhileTheListRegistersBelongToIt)
{
    PFFieldList list;
    PFData<int32_t> before;
    before.Declare("Before", 1, 0, 9, nullptr);
    list.SetRegistering(true);
    PFData<int32_t> inside;
    inside.Declare("Inside", 2, 0, 9, nullptr);
    list.SetRegistering(false);
    PFData<int32_t> after;
    after.Declare("After", 3, 0, 9, nullptr);
    EXPECT_EQ(list.GetCount(), 1);
    // Once registration is off no list is current, which is why the field declared afterwards goes
    // nowhere.
    EXPECT_EQ(PFFieldList::GetRegistering(), nullptr);
    PFTextOutput out;
    // The header text goes out once, ahead of the fields.
    list.WriteAll(&out, "// header\n");
    EXPECT_EQ(out.text, "// header\nInside=\"2\"\n");
}

// Reads keep what they learnt of the list's names; a later read must still go by the
// list as it is then.
TEST(FieldTextTest, EachReadMatchesTheNamesAndFieldsTheListHasThen)
{
    Owner owner;
    owner.Read("Number=\"7\"\n");
    EXPECT_EQ(owner.number.Get(), 7);

    // Renames a field after a read has already used the old name; "Number" must stop matching and
    // "Count" must start to.
    owner.number.SetName("Count");
    PFData<int32_t> added;
    owner.list.SetRegistering(true);
    added.Declare("Added", 0, 0, 100, nullptr);
    owner.list.SetRegistering(false);
    owner.Read("Number=\"8\"\nCount=\"9\"\nAdded=\"10\"\n");
    EXPECT_EQ(owner.number.Get(), 9);
    EXPECT_EQ(added.Get(), 10);

    // A name changed in place, to one of the same length, is followed too.
    owner.number.name.Assign("Total");
    owner.Read("Count=\"11\"\nTotal=\"12\"\n");
    EXPECT_EQ(owner.number.Get(), 12);

    // Clearing detaches the fields but does not touch their values: the number stays at 12 and the
    // next read no longer reaches it.
    owner.list.Clear();
    owner.Read("Total=\"13\"\n");
    EXPECT_EQ(owner.number.Get(), 12);
}

TEST(FieldTextTest, ValueLinesAreCountedOverTheWholeList)
{
    Owner owner;
    // The section has no value line; every other field of the owner has one.
    EXPECT_EQ(owner.list.CountValueLines(), owner.list.GetCount() - 1);
    // A secret field is left out of the count, which lowers it by one more.
    owner.text.secret = true;
    EXPECT_EQ(owner.list.CountValueLines(), owner.list.GetCount() - 2);
}

TEST(FieldTextTest, DamagedTextLoadsWhatItCanAndKeepsDefaultsForTheRest)
{
    Owner owner;
    std::string text = "garbage without equals\n=\"no key\"\n\x01\x02\xff=junk\n";
    // The overlong value is cut to the field's maximum, and the rest of the line must not be taken
    // for a new line. The Number line right behind it shows that reading picks up again at the
    // right place.
    text += "Text=\"" + std::string(10000, 'x') + "\"\n"; // longer than one read
    text += "Number=\"77\"\n";
    text += "Flag=\"1\"\r\n"; // written on another system
    // The explicit length of 10 is needed because the literal contains a zero byte, at which a
    // plain conversion to std::string would stop.
    text += std::string("Ratio=\"\0\"\n", 10); // a zero byte inside the line
    text += "Small=\"33"; // the last line cut short
    owner.Read(text);
    EXPECT_EQ(std::string(owner.text.Get()), std::string(owner.text.MaxValueLength(), 'x'));
    EXPECT_EQ(owner.number.Get(), 77);
    EXPECT_TRUE(owner.flag.Get());
    EXPECT_EQ(owner.ratio.Get(), 0.5f);
    EXPECT_EQ(owner.small.Get(), 33);
    // No line mentioned this field, so it keeps its default.
    EXPECT_EQ(owner.mask.Get(), 0u);
}

TEST(FieldTextTest, StoredTextsAlwaysFitOneLineOfTheFile)
{
    Owner owner;
    // A line break inside a value would make "Injected" a line of its own in the file, so the
    // stored text ends at the first break.
    owner.text.Set(("first line\nInjected=\"1\"\n" + std::string(5000, 'y')).c_str());
    EXPECT_STREQ(owner.text.Get(), "first line");
    // Without breaks, the length is what gets cut: key, quotes and line end have to fit into the
    // line buffer together with the value.
    owner.text.Set(std::string(5000, 'y').c_str());
    const std::string line = WriteOne(owner.text);
    EXPECT_LE(line.size(), static_cast<size_t>(kPFLineBufferSize - 1));
    // What is written reads back whole.
    Owner other;
    other.Read(line);
    EXPECT_STREQ(other.text.Get(), owner.text.Get());
}

} // namespace

TEST(PlayerFieldKinds, NewBindingIsUnboundAndHugeFloatsSurviveTheirText)
{
    // A binding that was not initialised starts with device 0 and code 89, and 89 is also its
    // default code.
    const tarn::PFController binding;
    EXPECT_EQ(binding.device, 0);
    EXPECT_EQ(binding.code, 89);
    EXPECT_EQ(binding.defaultCode, 89);

    tarn::PFData<float> field;
    field.Declare("Big", 1.0f, -3.4028235e38f, 3.4028235e38f, nullptr);
    // Written without an exponent, the largest float has 39 digits before the point, plus a sign
    // and five decimals, so a short number buffer would cut it.
    for (float value : {1e30f, -3.4028235e38f}) {
        field.Set(value);
        tarn::PFTextOutput out;
        ASSERT_TRUE(field.Write(&out));
        tarn::PFData<float> back;
        back.Declare("Big", 1.0f, -3.4028235e38f, 3.4028235e38f, nullptr);
        // MatchKey is given a writable buffer, so it works on a copy and out.text stays intact for
        // the failure message.
        std::string text = out.text;
        back.MatchKey(text.data());
        EXPECT_EQ(back.Get(), value) << out.text;
    }
}
