/*
 * Turns the flag code a marshal has been given into a texture frame and a motion. ApplyFlag
 * changes only the shown code; the idle and waving states poll it in Update and switch state or
 * picture themselves. Load gives both states their motions before it sets the first state, and
 * both Load and SetTransform go through Place to keep the steward's list matched to the marshal's
 * position.
 */
#include "App/Source/Pit/flagmarshal.h"

#include "App/Source/Race/aidatabase.h"
#include "App/Source/Race/steward.h"
#include "Engine/cubeInstance.h"

namespace tarn {

namespace {

// The texture frame of the flag for codes 0 to 8.
constexpr int kFrames[FlagMarshal::kHighestFlag + 1] = {-1, 0, 2, 5, 4, 3, 1, 1, 6};

} // namespace

int FlagMarshal::FrameOf(int32_t flag) { return flag >= 0 && flag <= kHighestFlag ? kFrames[flag] : -1; }

void FlagMarshalIdle::Update(float dt)
{
    (void)dt;
    if (owner_.GetShownFlag() != FlagMarshal::kNoFlag)
        owner_.SetState(&owner_.GetWaving());
}

void FlagMarshalWaving::Enter(State* previous)
{
    shown_ = owner_.GetShownFlag();
    owner_.SetTextureFrame(FlagMarshal::FrameOf(shown_));
    AnimatedState::Enter(previous);
}

void FlagMarshalWaving::Update(float dt)
{
    (void)dt;
    const int32_t flag = owner_.GetShownFlag();
    if (flag == shown_)
        return;
    const int frame = FlagMarshal::FrameOf(flag);
    // Code 0 and codes outside the table, such as 9, give -1 and end the waving. shown_ can stay
    // stale here, since Enter reads it afresh.
    if (frame < 0) {
        owner_.SetState(&owner_.GetIdle());
        return;
    }
    // The waving goes on; only the flag's picture changes.
    shown_ = flag;
    owner_.SetTextureFrame(frame);
}

FlagMarshal::FlagMarshal() : idle_(*this), waving_(*this) {}

FlagMarshal::~FlagMarshal()
{
    if (placed_)
        Steward::RemoveMarshal(this);
    // The states' motions go after the actor that may still play them.
    ReleaseActor();
}

bool FlagMarshal::Load(const char* actorFile, cubeInstance* instance, const std::vector<std::string>& motionFiles)
{
    if (!HasMotions(motionFiles, kMotionCount, actorFile))
        return false;
    if (!AnimationBiped::Load(actorFile, instance, motionFiles))
        return false;
    instance_->flags |= kInstanceReflective;
    const size_t waving = IsLeftOfTrack() ? 1 : 2;
    if (!idle_.SetMotion(actor_, motionFiles[0].c_str(), false) ||
        !waving_.SetMotion(actor_, motionFiles[waving].c_str(), false))
        return false;
    SetState(&idle_);
    Place(AIDatabase::GetLapDistanceAt(GetPosition()));
    return true;
}

void FlagMarshal::Restart()
{
    shown_ = kNoFlag;
    SetState(&idle_);
}

void FlagMarshal::SetTransform(const Vec3& position, float yaw)
{
    AnimationBiped::SetTransform(position, yaw);
    // Without an instance the lap distance last given to Place stands.
    if (instance_)
        Place(AIDatabase::GetLapDistanceAt(GetPosition()));
}

void FlagMarshal::Place(float lapDistance)
{
    // The marshal leaves the list before its distance changes: the list is ordered by that value,
    // and changing it in place would break the order.
    if (placed_)
        Steward::RemoveMarshal(this);
    lapDistance_ = lapDistance;
    Steward::AddMarshal(this);
    placed_ = true;
}

} // namespace tarn
