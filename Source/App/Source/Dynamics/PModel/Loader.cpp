// The multibody model file: sections of key lines, separated by blank lines, that create
// bodies ("[BODY]") and the constraints between them ("[JOINT]", "[HINGE]",
// "[JOINT&HINGE]", "[BAR]"). Every body a constraint names must stand earlier in the file.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "App/Source/Dynamics/PModel/PModel.h"
#include "App/Source/Frame/config.h"
#include "Framework/LineParser.h"
#include "Framework/SmartFile.h"

namespace tarn {

namespace {

constexpr const char* kErrorFileName = "pmodel_error.txt";
// Names hold at most this many characters; longer ones are refused rather than cut,
// which could make two names equal.
constexpr size_t kMaxNameLength = 63;
constexpr int kMessageSize = 256;

// Where the loader's messages go: the user's log folder.
std::string ErrorFilePath() { return gConfig.GetUserPath(4) + kErrorFileName; }

enum class LineClass { kContent, kBlank, kSkip };

// Comment-only lines and the reader's conditional lines are neither content nor blank:
// they are skipped wherever they stand and do not end a section.
LineClass Classify(LineParser& parser)
{
    switch (parser.ClassifyLine()) {
    case LineParser::kLineBlank:
        return LineClass::kBlank;
    case LineParser::kLineComment:
    case LineParser::kLineIfdef:
    case LineParser::kLineElse:
    case LineParser::kLineEndif:
        return LineClass::kSkip;
    default:
        return LineClass::kContent;
    }
}

// The section tags a (normalised, upper-case) line contains.
struct Tags {
    bool body = false;
    bool joint = false;      // "[JOINT]"
    bool hinge = false;      // "[HINGE]"
    bool bar = false;        // "[BAR]"
    bool jointHinge = false; // "[JOINT&HINGE]"

    explicit Tags(const char* line)
        : body(std::strstr(line, "[BODY]") != nullptr), joint(std::strstr(line, "[JOINT]") != nullptr),
          hinge(std::strstr(line, "[HINGE]") != nullptr), bar(std::strstr(line, "[BAR]") != nullptr),
          jointHinge(std::strstr(line, "[JOINT&HINGE]") != nullptr)
    {
    }
    bool Constraint() const { return joint || hinge || bar || jointHinge; }
    bool Any() const { return body || Constraint(); }
    int Joints() const { return (joint ? 1 : 0) + (jointHinge ? 1 : 0); }
    int Hinges() const { return (hinge ? 1 : 0) + (jointHinge ? 1 : 0); }
    int Bars() const { return bar ? 1 : 0; }
};

bool HasPositiveMassAndInertia(const PModel::Body& body)
{
    return body.mass > 0.0 && body.inertia.x > 0.0 && body.inertia.y > 0.0 && body.inertia.z > 0.0;
}

} // namespace

class PModel::Loader {
public:
    Loader(PModel& model, const char* fileName) : model_(model), fileName_(fileName ? fileName : "") {}

    int Run()
    {
        if (!file_.OpenRead(fileName_.c_str(), true))
            return Fail("Could not open %s\n", fileName_.c_str());
        ReadLines();
        if (Count() != 0 || Read() != 0)
            return -1;
        if (!model_.FindBody("BODY"))
            return Fail("No chassis body \"BODY\" in the model\n");
        std::string error;
        if (model_.Finish(error) != 0)
            return Fail("%s", error.c_str());
        return 0;
    }

private:
    // One line of the file after normalisation; comment-only and conditional lines are
    // not kept.
    struct Line {
        LineClass lineClass;
        int number; // in the file, from 1
        std::string text;
    };

    // Reads the whole file once. Both passes run over these lines, so they cannot see
    // different data whatever the file layer does on a second read.
    void ReadLines()
    {
        int number = 0;
        while (file_.ReadLine(parser_.GetLineBuffer(), LineParser::kLineSize)) {
            ++number;
            const LineClass lineClass = Classify(parser_);
            if (lineClass != LineClass::kSkip)
                lines_.push_back({lineClass, number, parser_.GetLine()});
        }
        file_.Close();
    }

    // Counting pass. It also checks the layout of the sections, so that the reading pass
    // fills exactly the records counted here: a tag must open a section (a tag inside a
    // section would be swallowed as a key line), and one line opens one kind of section.
    int Count()
    {
        int bodies = 0, joints = 0, hinges = 0, bars = 0;
        bool inSection = false;
        for (const Line& line : lines_) {
            if (line.lineClass == LineClass::kBlank) {
                inSection = false;
                continue;
            }
            const Tags tags(line.text.c_str());
            if (!tags.Any())
                continue;
            if (inSection)
                return Fail("Line %d: a section tag must follow a blank line\n", line.number);
            if (tags.body && tags.Constraint())
                return Fail("Line %d: a body and a constraint in one section\n", line.number);
            if (tags.Joints() > 1 || tags.Hinges() > 1)
                return Fail("Line %d: the same constraint twice in one section\n", line.number);
            inSection = true;
            bodies += tags.body ? 1 : 0;
            joints += tags.Joints();
            hinges += tags.Hinges();
            bars += tags.Bars();
            const int constraints = joints + hinges + bars;
            if (constraints > kMaxConstraints)
                return Fail("Too many constraints: more than %d\n", kMaxConstraints);
            if (3 * joints + 2 * hinges + bars > kMaxRows)
                return Fail("Too many constraint rows: more than %d\n", kMaxRows);
        }

        model_.bodyCount_ = bodies;
        model_.bodies_.reset(bodies > 0 ? new Body[bodies] : nullptr);
        model_.jointCount_ = joints;
        model_.joints_.reset(joints > 0 ? new Joint[joints] : nullptr);
        model_.hingeCount_ = hinges;
        model_.hinges_.reset(hinges > 0 ? new Hinge[hinges] : nullptr);
        model_.barCount_ = bars;
        model_.bars_.reset(bars > 0 ? new Bar[bars] : nullptr);
        return 0;
    }

    // Reading pass: a tag line opens a section, its key lines follow, a blank line or the
    // end of the file closes it.
    int Read()
    {
        enum class Section { kNone, kBody, kConstraint } section = Section::kNone;
        for (const Line& line : lines_) {
            if (line.lineClass == LineClass::kBlank) {
                if (section == Section::kBody && EndBody() != 0)
                    return -1;
                if (section == Section::kConstraint && EndConstraint() != 0)
                    return -1;
                section = Section::kNone;
                continue;
            }
            parser_.SetLine(line.text.c_str());
            if (section == Section::kBody) {
                if (ReadBodyKeys() != 0)
                    return -1;
            } else if (section == Section::kConstraint) {
                if (ReadConstraintKeys() != 0)
                    return -1;
            } else {
                const Tags tags(line.text.c_str());
                if (tags.body) {
                    BeginBody();
                    section = Section::kBody;
                } else if (tags.Constraint()) {
                    BeginConstraint(tags);
                    section = Section::kConstraint;
                }
            }
        }
        if (section == Section::kBody)
            return EndBody();
        if (section == Section::kConstraint)
            return EndConstraint();
        return 0;
    }

    // A name value: the text before a comma, upper case. Refused when too long.
    int ReadName(const char* key, std::string& target)
    {
        char value[LineParser::kLineSize] = "";
        if (!parser_.ReadStrings(key, value, sizeof value) || value[0] == '\0')
            return 0;
        if (std::strlen(value) > kMaxNameLength)
            return Fail("Name \"%s\" is longer than %d characters\n", value, static_cast<int>(kMaxNameLength));
        target = value;
        return 0;
    }

    bool ReadVector(const char* key, Vec3d& v) { return parser_.ReadDoubles(key, &v.x, &v.y, &v.z); }

    void BeginBody()
    {
        name_.clear();
        mass_ = 1.0;
        inertia_ = Vec3d(1.0, 1.0, 1.0);
        pos_ = ori_ = vel_ = rot_ = Vec3d();
    }

    int ReadBodyKeys()
    {
        if (ReadName("NAME", name_) != 0)
            return -1;
        parser_.ReadDoubles("MASS", &mass_);
        ReadVector("INERTIA", inertia_);
        ReadVector("POS", pos_);
        ReadVector("ORI", ori_);
        ReadVector("VEL", vel_);
        ReadVector("ROT", rot_);
        return 0;
    }

    int EndBody()
    {
        if (name_.empty())
            return Fail("Body %d must be named\n", bodiesRead_);
        if (names_.count(name_))
            return Fail("Two bodies named \"%s\"\n", name_.c_str());
        if (mass_ < 0.0)
            return Fail("Body \"%s\" has a negative mass\n", name_.c_str());
        if (bodiesRead_ >= model_.bodyCount_)
            return Fail("More sections than counted\n");
        Body& body = model_.bodies_[bodiesRead_];
        names_[name_] = bodiesRead_++;
        body.Init(name_.c_str(), mass_, inertia_);
        body.position = pos_;
        body.SetOrientation(ori_);
        body.velocity = vel_;
        body.SetAngularVelocity(rot_);
        return 0;
    }

    void BeginConstraint(const Tags& tags)
    {
        isJoint_ = tags.Joints() > 0;
        isHinge_ = tags.Hinges() > 0;
        isBar_ = tags.Bars() > 0;
        name_.clear();
        posBody_.clear();
        negBody_.clear();
        copyName_.clear();
        axis_ = pos_ = neg_ = Vec3d();
        hasNeg_ = false;
    }

    int ReadConstraintKeys()
    {
        if (ReadName("NAME", name_) != 0 || ReadName("POSBODY", posBody_) != 0 || ReadName("NEGBODY", negBody_) != 0)
            return -1;
        ReadVector("AXIS", axis_);
        if (parser_.FindKey("NEG")) {
            ReadVector("NEG", neg_);
            hasNeg_ = true;
        }
        // "pos" is a point, or the name of a body whose position it copies.
        if (ReadVector("POS", pos_)) {
            copyName_.clear();
        } else if (parser_.FindKey("POS")) {
            if (ReadName("POS", copyName_) != 0)
                return -1;
        }
        return 0;
    }

    // The body of that name among those read so far, or null.
    Body* BodyRead(const std::string& name)
    {
        const auto found = names_.find(name);
        return found == names_.end() ? nullptr : &model_.bodies_[found->second];
    }

    int EndConstraint()
    {
        if (!copyName_.empty()) {
            const Body* copy = BodyRead(copyName_);
            if (!copy)
                return Fail("Invalid copy body name \"%s\" in hinge or joint\n", copyName_.c_str());
            pos_ = copy->position;
        }
        Body* posBody = BodyRead(posBody_);
        if (!posBody)
            return Fail("Invalid body name \"%s\" in hinge or joint\n", posBody_.c_str());
        Body* negBody = BodyRead(negBody_);
        if (!negBody)
            return Fail("Invalid body name \"%s\" in hinge or joint\n", negBody_.c_str());
        // Such a constraint has no equation (its Jacobian is zero): the matrix would be
        // singular.
        if (posBody == negBody)
            return Fail("A hinge or joint joins body \"%s\" to itself\n", posBody_.c_str());
        // A constrained body needs a mass and every principal moment: with a zero one the
        // constraint solve divides by it.
        for (const Body* body : {posBody, negBody})
            if (!HasPositiveMassAndInertia(*body))
                return Fail("Body \"%s\" in hinge or joint has zero mass or inertia\n", body->GetName());
        if (isHinge_ && axis_.LengthSquared() == 0.0)
            return Fail("Hinge %d has no axis\n", hingesRead_);
        if (isBar_ && !hasNeg_)
            return Fail("Bar %d has no \"neg\" point\n", barsRead_);
        if (isBar_ && (pos_ - neg_).LengthSquared() == 0.0)
            return Fail("Bar %d has no length: its ends coincide\n", barsRead_);
        if ((isJoint_ && jointsRead_ >= model_.jointCount_) || (isHinge_ && hingesRead_ >= model_.hingeCount_) ||
            (isBar_ && barsRead_ >= model_.barCount_))
            return Fail("More sections than counted\n");

        if (isJoint_) {
            Joint& joint = model_.joints_[jointsRead_++];
            joint.name = name_;
            joint.posBody = posBody;
            joint.negBody = negBody;
            joint.point = pos_;
        }
        if (isHinge_) {
            Hinge& hinge = model_.hinges_[hingesRead_++];
            hinge.name = name_;
            hinge.posBody = posBody;
            hinge.negBody = negBody;
            hinge.axis = axis_;
        }
        if (isBar_) {
            Bar& bar = model_.bars_[barsRead_++];
            bar.name = name_;
            bar.posBody = posBody;
            bar.negBody = negBody;
            bar.posPoint = pos_;
            bar.negPoint = neg_;
        }
        return 0;
    }

    // Appends the message to the error file (nothing when it cannot be opened), closes the
    // model file and gives -1. Messages are cut to 255 characters.
    int Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char message[kMessageSize];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof message, format, args);
        va_end(args);
        KovUtility::SmartFile errors;
        if (errors.OpenAppend(ErrorFilePath().c_str(), KovUtility::SmartFile::kPlain, true)) {
            errors.WriteString(message);
            errors.Close();
        }
        file_.Close();
        return -1;
    }

    PModel& model_;
    std::string fileName_;
    KovUtility::SmartFile file_;
    LineParser parser_;
    std::vector<Line> lines_;

    std::unordered_map<std::string, int> names_; // bodies read so far
    int bodiesRead_ = 0, jointsRead_ = 0, hingesRead_ = 0, barsRead_ = 0;

    // The keys of the open section.
    std::string name_;
    double mass_ = 1.0;
    Vec3d inertia_, pos_, ori_, vel_, rot_;
    bool isJoint_ = false, isHinge_ = false, isBar_ = false;
    std::string posBody_, negBody_, copyName_;
    Vec3d axis_, neg_;
    bool hasNeg_ = false;
};

int PModel::Load(const char* fileName)
{
    Clear();
    // The error file holds the messages of the latest load only.
    std::error_code ec;
    std::filesystem::remove(ErrorFilePath(), ec);
    return Loader(*this, fileName).Run();
}

} // namespace tarn
