// The model file: what a good file builds, and every refusal with its message in
// "pmodel_error.txt".
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "Framework/SmartFile.h"
#include "PModelFixture.h"

using tarn::PModel;
using tarn::Vec3d;

namespace {

const std::string kChassis = "[BODY]\nname=body\nmass=900\n\n";

// A body section with its closing blank line; extra holds more key lines.
std::string Body(const std::string& name, std::string extra = "")
{
    // The return below adds one newline after extra. If extra came without its own, as in
    // "pos=(1,0,0)", that newline would only end the key line, no blank line would follow, and the
    // next tag would be refused.
    if (!extra.empty() && extra.back() != '\n')
        extra += '\n';
    return "[BODY]\nname=" + name + "\n" + extra + "\n";
}

} // namespace

using PModelLoaderTest = PModelFileTest;

TEST_F(PModelLoaderTest, ReadsBodiesAndConstraints)
{
    // The wheel gives only a name and a position so that its defaults can be checked, while the
    // spindle sets mass, inertia, pose and both velocities. Spaces inside brackets, comments after
    // a value or between keys, and mixed case must all be accepted. The tag under "#ifdef" needs
    // no blank line of its own, because the one above the directive has already closed the
    // steering bar. The last bar has all its keys on one line, and the text ends without a blank
    // line.
    const std::string text = std::string("// A front corner\n\n") + kChassis +
                             "[BODY]\n"
                             "name=fl_spindle // the upright\n"
                             "mass=12.5\n"
                             "  // a comment line does not end the section\n"
                             "inertia=( 0.3 , 0.2 , 0.1 )\n"
                             "pos=(-0.7,0.3,-1.3)\n"
                             "ori=(0,0.5,0)\n"
                             "vel=(1,2,3)\n"
                             "rot=(0,0,4)\n"
                             "\n"
                             "[BODY]\n"
                             "NAME=FL_WHEEL\n"
                             "pos=(-0.8,0.3,-1.3)\n"
                             "\n"
                             "[JOINT&HINGE]\n"
                             "name=fl_axle\n"
                             "posbody=fl_wheel\n"
                             "negbody=FL_Spindle\n"
                             "pos=fl_wheel\n"
                             "axis=(2,0,0)\n"
                             "\n"
                             "[BAR]\n"
                             "name=fl_steering\n"
                             "posbody=fl_spindle\n"
                             "negbody=body\n"
                             "pos=(-0.7,0.25,-1.15)\n"
                             "neg=(-0.35,0.25,-1.12)\n"
                             "\n"
                             "#ifdef SOMETHING\n"
                             "[BAR]\n"
                             "posbody=fl_spindle negbody=body pos=(-0.7,0.5,-1.3) neg=(-0.4,0.5,-1.5)\n";
    PModel model;
    ASSERT_EQ(model.Load(WriteModel("corner.pm", text).c_str()), 0) << ErrorText();
    EXPECT_FALSE(std::filesystem::exists(ErrorFilePath()));
    ASSERT_EQ(model.GetBodyCount(), 3);
    ASSERT_EQ(model.GetJointCount(), 1);
    ASSERT_EQ(model.GetHingeCount(), 1);
    ASSERT_EQ(model.GetBarCount(), 2);
    // A joint takes 3 rows, a hinge 2 and a bar 1: 3 + 2 + 2 * 1 = 7.
    EXPECT_EQ(model.GetRowCount(), 7);

    // Names are kept in upper case and found in any case.
    PModel::Body* wheel = model.FindBody("Fl_Wheel");
    ASSERT_NE(wheel, nullptr);
    EXPECT_STREQ(wheel->GetName(), "FL_WHEEL");
    EXPECT_EQ(model.FindBody("fl_wheel"), wheel);
    EXPECT_EQ(model.FindBody("rr_wheel"), nullptr);

    // Defaults and values.
    EXPECT_EQ(wheel->mass, 1.0);
    EXPECT_TRUE(wheel->inertia == Vec3d(1.0, 1.0, 1.0));
    const PModel::Body& spindle = *model.FindBody("fl_spindle");
    EXPECT_EQ(spindle.mass, 12.5);
    EXPECT_EQ(spindle.inverseMass, 1.0 / 12.5);
    EXPECT_TRUE(spindle.inertia == Vec3d(0.3, 0.2, 0.1));
    EXPECT_TRUE(spindle.position == Vec3d(-0.7, 0.3, -1.3));
    EXPECT_TRUE(spindle.velocity == Vec3d(1.0, 2.0, 3.0));
    // The three numbers of "ori" are pitch, yaw and roll in radians, so (0,0.5,0) is a yaw of half
    // a radian.
    EXPECT_TRUE(spindle.orientation == tarn::Matrix33d::FromEuler(0.0, 0.5, 0.0));
    EXPECT_NEAR((spindle.angularVelocity - Vec3d(0.0, 0.0, 4.0)).Length(), 0.0, 1e-14);

    // "[JOINT&HINGE]" gives one joint and one hinge between the same bodies, both named;
    // its "pos" names the wheel and takes its position.
    const PModel::Joint& joint = *model.GetJoint(0);
    const PModel::Hinge& hinge = *model.GetHinge(0);
    EXPECT_EQ(joint.name, "FL_AXLE");
    EXPECT_EQ(hinge.name, "FL_AXLE");
    EXPECT_EQ(joint.posBody, wheel);
    EXPECT_EQ(hinge.posBody, wheel);
    EXPECT_EQ(joint.negBody, &spindle);
    EXPECT_EQ(hinge.negBody, &spindle);
    EXPECT_TRUE(joint.point == wheel->position);
    // A constraint has one attachment on each body. The flag is 1 on the side of "posbody" and 0
    // on the side of "negbody".
    EXPECT_EQ(joint.posAttachment->positive, 1);
    EXPECT_EQ(joint.negAttachment->positive, 0);
    // The file's axis (2,0,0) is brought to unit length. The wheel has no "ori", so its body frame
    // is aligned with the world and the local axis is still along x.
    EXPECT_NEAR((hinge.posAttachment->localAxis - Vec3d(1.0, 0.0, 0.0)).Length(), 0.0, 1e-15);

    // A bar's length is the distance of its ends in the file; a bar without a name is
    // skipped by FindBar. The conditional line is not honoured: the last bar is read.
    PModel::Bar* steering = model.FindBar("FL_STEERING");
    ASSERT_NE(steering, nullptr);
    EXPECT_DOUBLE_EQ(steering->posAttachment->length, (Vec3d(-0.7, 0.25, -1.15) - Vec3d(-0.35, 0.25, -1.12)).Length());
    EXPECT_EQ(steering->negAttachment->length, steering->posAttachment->length);
    EXPECT_TRUE(model.GetBar(1)->name.empty());
    // From the file's ends: (-0.7,0.5,-1.3) - (-0.4,0.5,-1.5) = (-0.3,0,0.2), about 0.36 long.
    EXPECT_DOUBLE_EQ(model.GetBar(1)->posAttachment->length, (Vec3d(-0.3, 0.0, 0.2)).Length());

    // Attachment arrays hold what each body carries.
    EXPECT_EQ(spindle.GetJointAttachmentCount(), 1);
    EXPECT_EQ(spindle.GetHingeAttachmentCount(), 1);
    EXPECT_EQ(spindle.GetBarAttachmentCount(), 2);
    EXPECT_EQ(model.FindBody("body")->GetBarAttachmentCount(), 2);
}

TEST_F(PModelLoaderTest, SecondLoadLeavesNothingOfTheFirst)
{
    // One model object loads both files. The first has a joint and a bar (4 rows), the second only
    // a hinge (2 rows), and the second bodies are named apart except for the chassis. Anything
    // kept from the first load would therefore show in a count, in a name lookup, or as a second
    // "BODY".
    PModel model;
    const std::string first = std::string(kChassis) + Body("a", "pos=(1,0,0)") +
                              "[JOINT]\nposbody=a\nnegbody=body\npos=(0.5,0,0)\n\n" +
                              "[BAR]\nname=link\nposbody=a\nnegbody=body\npos=(1,1,0)\nneg=(0,1,0)\n";
    ASSERT_EQ(model.Load(WriteModel("first.pm", first).c_str()), 0) << ErrorText();
    ASSERT_NE(model.FindBar("link"), nullptr);

    const std::string second = std::string(kChassis) + Body("b", "pos=(0,1,0)") +
                               "[HINGE]\nposbody=b\nnegbody=body\naxis=(0,1,0)\n";
    ASSERT_EQ(model.Load(WriteModel("second.pm", second).c_str()), 0) << ErrorText();
    EXPECT_EQ(model.GetBodyCount(), 2);
    EXPECT_EQ(model.GetJointCount(), 0);
    EXPECT_EQ(model.GetHingeCount(), 1);
    EXPECT_EQ(model.GetBarCount(), 0);
    EXPECT_EQ(model.GetRowCount(), 2);
    EXPECT_EQ(model.FindBody("a"), nullptr);
    EXPECT_EQ(model.FindBar("link"), nullptr);
}

// Every refusal: the load gives -1 and the error file holds exactly the message.
TEST_F(PModelLoaderTest, RefusesBadFilesWithTheirMessage)
{
    // This is one bar over the limit of 128. At one row each they make only 129 rows, so the row
    // limit cannot be what refuses the file. The ends are at least 1 apart, which keeps the check
    // for coinciding ends out of it too.
    std::string manyBars = kChassis + Body("a", "pos=(1,0,0)");
    for (int i = 0; i < 129; ++i)
        manyBars += "[BAR]\nposbody=a\nnegbody=body\npos=(1," + std::to_string(i) + ",0)\nneg=(0,0,0)\n\n";
    // Here it is the other way round: 86 joints are well under 128 constraints, but 86 * 3 = 258
    // rows pass the limit of 256.
    std::string manyRows = kChassis;
    for (int i = 0; i < 86; ++i) {
        const std::string name = "b" + std::to_string(i);
        manyRows += Body(name) + "[JOINT]\nposbody=" + name + "\nnegbody=body\n\n";
    }

    struct Case {
        const char* what;
        std::string text;
        // This is the whole content of the error file, final newline included, so an additional
        // message fails the comparison.
        std::string message;
    };
    const Case cases[] = {
        {"third body without a name", kChassis + Body("a") + "[BODY]\nmass=3\n", "Body 2 must be named\n"},
        {"first body without a name", "[BODY]\npos=(1,2,3)\n", "Body 0 must be named\n"},
        {"two bodies of one name", kChassis + Body("fl_wheel") + Body("FL_WHEEL"), "Two bodies named \"FL_WHEEL\"\n"},
        {"pos names no earlier body", kChassis + Body("a") + "[JOINT]\nposbody=a\nnegbody=body\npos=fl_spindle\n",
         "Invalid copy body name \"FL_SPINDLE\" in hinge or joint\n"},
        {"body defined later",
         kChassis + "[JOINT]\nposbody=later\nnegbody=body\n\n" + Body("later"),
         "Invalid body name \"LATER\" in hinge or joint\n"},
        {"negbody missing", kChassis + Body("a") + "[HINGE]\nposbody=a\naxis=(1,0,0)\n",
         "Invalid body name \"\" in hinge or joint\n"},
        {"bar without neg", kChassis + Body("a") + "[BAR]\nposbody=a\nnegbody=body\npos=(1,0,0)\n",
         "Bar 0 has no \"neg\" point\n"},
        {"bar whose ends coincide",
         kChassis + Body("a") + "[BAR]\nposbody=a\nnegbody=body\npos=(1,0,0)\nneg=(1,0,0)\n",
         "Bar 0 has no length: its ends coincide\n"},
        {"hinge without axis", kChassis + Body("a") + "[JOINT&HINGE]\nposbody=a\nnegbody=body\n",
         "Hinge 0 has no axis\n"},
        {"constraint on one body", kChassis + "[JOINT]\nposbody=body\nnegbody=body\n",
         "A hinge or joint joins body \"BODY\" to itself\n"},
        {"no chassis body", Body("frame") + Body("wheel") + "[JOINT]\nposbody=wheel\nnegbody=frame\n",
         "No chassis body \"BODY\" in the model\n"},
        {"negative mass", kChassis + Body("ballast", "mass=-20\n"), "Body \"BALLAST\" has a negative mass\n"},
        {"hinge on a body without mass",
         kChassis + Body("wheel", "mass=0\n") + "[HINGE]\nposbody=wheel\nnegbody=body\naxis=(1,0,0)\n",
         "Body \"WHEEL\" in hinge or joint has zero mass or inertia\n"},
        {"bar on a body without one moment",
         kChassis + Body("link", "inertia=(1,0,1)\n") + "[BAR]\nposbody=body\nnegbody=link\npos=(1,0,0)\nneg=(0,0,0)\n",
         "Body \"LINK\" in hinge or joint has zero mass or inertia\n"},
        {"tag swallowed by the section above", kChassis + Body("a") + "[BAR]\nposbody=a\nnegbody=body\n[BODY]\n",
         "Line 11: a section tag must follow a blank line\n"},
        {"body and constraint tags in one line", std::string(kChassis) + "[BODY] [JOINT]\nname=a\n",
         "Line 5: a body and a constraint in one section\n"},
        {"one constraint twice in a line", std::string(kChassis) + "[JOINT] [JOINT&HINGE]\n",
         "Line 5: the same constraint twice in one section\n"},
        {"name longer than 63 characters", Body(std::string(64, 'n')),
         "Name \"" + std::string(64, 'N') + "\" is longer than 63 characters\n"},
        {"more than 128 constraints", manyBars, "Too many constraints: more than 128\n"},
        {"more than 256 rows", manyRows, "Too many constraint rows: more than 256\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new model, but the file name is reused and overwritten. The error file
        // is shared as well, so the exact comparison also shows that a load drops the message of
        // the case before.
        PModel model;
        EXPECT_EQ(model.Load(WriteModel("bad.pm", c.text).c_str()), -1);
        EXPECT_EQ(ErrorText(), c.message);
    }
}

TEST_F(PModelLoaderTest, AMasslessBodyLoadsWhenNoConstraintNamesIt)
{
    // Both values are refused when a hinge or bar ends on such a body. With no constraint naming
    // it, nothing has to divide by the zero.
    for (const char* extra : {"mass=0\n", "inertia=(1,0,1)\n"}) {
        PModel model;
        EXPECT_EQ(model.Load(WriteModel("free.pm", kChassis + Body("loose", extra)).c_str()), 0) << ErrorText();
        EXPECT_NE(model.FindBody("loose"), nullptr);
    }
}

TEST_F(PModelLoaderTest, MissingFileIsReportedAndTheNextLoadClearsTheReport)
{
    PModel model;
    // Nothing writes this path, so the open itself fails. The message repeats the name exactly as
    // it was passed to Load.
    const std::string missing = (root_ / "no_such_model.pm").string();
    EXPECT_EQ(model.Load(missing.c_str()), -1);
    EXPECT_EQ(ErrorText(), "Could not open " + missing + "\n");

    // A file name too long for one message is cut, not overrun.
    const std::string longName = (root_ / std::string(300, 'x')).string();
    // The uncut message would be over 300 characters, as the name alone has 300 after the folder.
    // It stops at 255, and the final newline is lost with the rest.
    EXPECT_EQ(model.Load(longName.c_str()), -1);
    EXPECT_EQ(ErrorText().size(), 255u);

    // The error file holds the latest load's messages only.
    ASSERT_EQ(model.Load(WriteModel("good.pm", kChassis).c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(ErrorFilePath()));
}

// A model file may carry the 46-byte data-file header, which the file layer skips. Its
// uninterpreted bytes here hold a section tag: the model must be read the same from the
// disk and from memory, and the header never taken for a section.
TEST_F(PModelLoaderTest, DataFileHeaderIsNotPartOfTheModel)
{
    // The text parts make 6 + 1 + 5 + 1 + 17 = 30 bytes. The 12 binary bytes and the final 4 bring
    // the header to 46, which is asserted below because the skip depends on the exact size.
    std::string header = "//[[kZ" "a" "1.000" "b" "[BODY]NAME=GHOST.";
    // The length must be given: the bytes contain zeros, and a string built from the bare literal
    // would end after the first byte.
    header += std::string("\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00\x00\x00", 12);
    header += "xyz\n";
    ASSERT_EQ(header.size(), 46u);
    const std::string text =
        header + kChassis + Body("a", "pos=(1,0,0)") + "[JOINT]\nposbody=a\nnegbody=body\npos=(0.5,0,0)\n";

    const char* memoryName = "?|pmodel_header_test.pm";
    {
        // The writer is closed and gone before Load opens the same name. The content outlives this
        // object, which is why the test deletes it by name at the end.
        KovUtility::SmartFile file;
        ASSERT_TRUE(file.OpenWrite(memoryName, KovUtility::SmartFile::kMemory));
        ASSERT_EQ(file.Write(text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
        file.Close();
    }
    // The same bytes are loaded first from memory, then from disk. Both must give the chassis and
    // "a" with one joint of 3 rows, and no "GHOST".
    for (const std::string& name : {std::string(memoryName), WriteModel("header.pm", text)}) {
        SCOPED_TRACE(name);
        PModel model;
        ASSERT_EQ(model.Load(name.c_str()), 0) << ErrorText();
        EXPECT_EQ(model.GetBodyCount(), 2);
        EXPECT_EQ(model.FindBody("ghost"), nullptr);
        EXPECT_EQ(model.GetRowCount(), 3);
    }
    KovUtility::DeleteMemoryFile(memoryName);
}

// The largest model the tables hold: 256 rows, every row coupled with every other through
// the chassis, solved by the elimination plan.
TEST_F(PModelLoaderTest, LargestModelLoadsAndSolves)
{
    std::string text = kChassis;
    // The 85 joints make 255 rows and the bar below adds the last one. The bodies stand on a helix
    // of radius 1, a tenth of a radian apart, so no two share a place. The string in "at" serves
    // both the body and its joint, so the joint lies exactly on the body's centre however
    // to_string rounds.
    for (int i = 0; i < 85; ++i) {
        const std::string name = "b" + std::to_string(i);
        const std::string at = "(" + std::to_string(std::cos(i * 0.1)) + "," + std::to_string(i * 0.01) + "," +
                               std::to_string(std::sin(i * 0.1)) + ")";
        text += Body(name, "pos=" + at + "\n") + "[JOINT]\nposbody=" + name + "\nnegbody=body\npos=" + at + "\n\n";
    }
    text += Body("last", "pos=(0,2,0)\n") + "[BAR]\nposbody=last\nnegbody=body\npos=(0,2,0)\nneg=(0,1,0)\n";
    PModel model;
    ASSERT_EQ(model.Load(WriteModel("large.pm", text).c_str()), 0) << ErrorText();
    ASSERT_EQ(model.GetRowCount(), 256);
    // No generated solver fits this model, so the solve below runs through the elimination plan.
    EXPECT_EQ(model.GetAutoMatrix(), nullptr);

    model.ClearForces();
    for (int i = 0; i < model.GetBodyCount(); ++i)
        model.GetBody(i)->force = {0.0, -9.81 * model.GetBody(i)->mass, 0.0};
    // Gravity alone accelerates all bodies alike and would leave the joints without load. This
    // push on one body of mass 1 makes its joint pull on the chassis, and through the chassis on
    // all the others.
    model.FindBody("b3")->force += Vec3d(50.0, 0.0, 0.0);
    model.SolveConstraints();
    // This adds the solved constraint forces to each body's force and torque, which the check
    // below reads. It has to come after the solve.
    model.ApplyConstraintForces();
    // Held together: at every joint both bodies' points accelerate alike.
    for (int i = 0; i < model.GetJointCount(); ++i) {
        const PModel::Joint& j = *model.GetJoint(i);
        // The acceleration of a body's point is force / mass plus angular acceleration cross
        // offset. The centripetal term is left out because the bodies were loaded at rest and no
        // step has been taken.
        auto pointAcceleration = [](const PModel::Body& b, const Vec3d& r) {
            const Vec3d alpha = b.worldInverseInertia.Transform(b.torque);
            return b.force * b.inverseMass + alpha.Cross(r);
        };
        const Vec3d difference = pointAcceleration(*j.posBody, j.posAttachment->worldOffset) -
                                 pointAcceleration(*j.negBody, j.negAttachment->worldOffset);
        ASSERT_TRUE(std::isfinite(difference.x));
        EXPECT_NEAR(difference.Length(), 0.0, 1e-9) << "joint " << i;
    }
}
