// The default car's driver in a session on the default content, seen from the player's
// cockpit: the figure the generator seats in every car loads with its actor and motions,
// its hands go round with the wheel and its feet go to the pedals the player presses.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "App/Source/Pit/animationactor.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Presentation/steeringanimation.h"
#include "App/Source/Presentation/vehgfx.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Platform/Animation/Actor.h"
#include "support/DefaultContentProgramTest.h"
#include "support/DefaultContentRace.h"

using namespace tarn;
using testing_support::FixedFrameClock;

namespace {

struct Point {
    float x, y, z;
};

float Distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

class CockpitDriverTest : public testing_support::DefaultContentProgramTest {
protected:
    void LoadPlayerSession()
    {
        ASSERT_NO_FATAL_FAILURE(EnterDefaultContent());
        ASSERT_TRUE(testing_support::SetUpSession(kModeQuickRace, 2, true));
        ASSERT_TRUE(testing_support::LoadSessionWithGround());
        ASSERT_TRUE(FixedFrameClock::Drive());
        ASSERT_EQ(gDynMan.GetSlot(0).GetVehicle().GetController(), kControllerLocalPlayer);
        graphics_ = &gDynMan.GetSlot(0).GetVehicle().GetGraphics();
        graphics_->SetViewMode(VehGraphics::kViewModeCockpit, true);
        driver_ = graphics_->steeringAnimation.get();
        ASSERT_NE(driver_, nullptr);
        ASSERT_NE(driver_->firstPersonInstance, nullptr) << "the cockpit driver did not load";
        ASSERT_NE(driver_->firstPersonActor, nullptr);
        ASSERT_EQ(driver_->firstPersonInstance->geometries.GetCount(), 1);
    }

    // A few frames of the driver with the wheel and pedals held, the animations forced on.
    void Hold(float steering, float throttle, float brake, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            driver_->SetSteering(steering);
            driver_->SetThrottle(throttle);
            driver_->SetBrake(brake);
            driver_->Update(FixedFrameClock::kFrameSeconds);
            AnimationManager::Update(FixedFrameClock::kFrameSeconds, true);
        }
    }

    std::vector<Point> Vertices() const
    {
        const cubeGeometry* mesh = driver_->firstPersonInstance->geometries.GetAt(0);
        std::vector<Point> points(static_cast<size_t>(mesh->GetVertexCount()));
        for (size_t i = 0; i < points.size(); ++i)
            mesh->GetVertexPosition(static_cast<int>(i), &points[i].x, &points[i].y, &points[i].z);
        return points;
    }

    Point NodeAt(const char* name) const
    {
        const plat::anim::Node* node = driver_->firstPersonActor->FindNode(name);
        EXPECT_NE(node, nullptr) << name;
        if (!node)
            return {};
        const plat::anim::Vec3 p = node->worldMatrix.TransformPoint({0.0f, 0.0f, 0.0f});
        return {p.x, p.y, p.z};
    }

    // The mesh's vertices within a hand's breadth of a node: the ones it carries.
    static std::vector<size_t> Near(const std::vector<Point>& vertices, const Point& at)
    {
        std::vector<size_t> near;
        for (size_t i = 0; i < vertices.size(); ++i)
            if (Distance(vertices[i], at) < 0.07f)
                near.push_back(i);
        return near;
    }

    VehGraphics* graphics_ = nullptr;
    SteeringAnimation* driver_ = nullptr;
};

TEST_F(CockpitDriverTest, TheHandsTurnWithTheWheel)
{
    ASSERT_NO_FATAL_FAILURE(LoadPlayerSession());
    for (const char* hand : {"Bip01 L Hand", "Bip01 R Hand"}) {
        SCOPED_TRACE(hand);
        Hold(-1.0f, 0.0f, 0.0f, 3);
        const std::vector<Point> left = Vertices();
        const Point leftHand = NodeAt(hand);
        Hold(1.0f, 0.0f, 0.0f, 3);
        const std::vector<Point> right = Vertices();
        const Point rightHand = NodeAt(hand);
        EXPECT_GT(Distance(leftHand, rightHand), 0.03f) << "the hand stayed where it was";
        // The hand's vertices went with it.
        const std::vector<size_t> carried = Near(left, leftHand);
        ASSERT_GE(carried.size(), 4u);
        for (const size_t i : carried)
            EXPECT_GT(Distance(left[i], right[i]), 0.01f) << i;
        EXPECT_GE(Near(right, rightHand).size(), 4u);
    }
    // Centred again, the hands come back: the pose follows the wheel, not the time.
    Hold(0.0f, 0.0f, 0.0f, 3);
    const std::vector<Point> centred = Vertices();
    Hold(1.0f, 0.0f, 0.0f, 3);
    Hold(0.0f, 0.0f, 0.0f, 3);
    const std::vector<Point> again = Vertices();
    for (size_t i = 0; i < centred.size(); ++i)
        EXPECT_LT(Distance(centred[i], again[i]), 1e-4f) << i;
}

TEST_F(CockpitDriverTest, TheFeetGoToThePedalsPressed)
{
    ASSERT_NO_FATAL_FAILURE(LoadPlayerSession());
    // Off the pedals long enough for both feet to settle.
    Hold(0.0f, 0.0f, 0.0f, 60);
    const std::vector<Point> resting = Vertices();
    const Point restingRight = NodeAt("Bip01 R Foot");
    const Point restingLeft = NodeAt("Bip01 L Foot");
    // The accelerator flat: the right foot pushes it down, the left stays on the clutch.
    Hold(0.0f, 1.0f, 0.0f, 60);
    const Point accelerating = NodeAt("Bip01 R Foot");
    EXPECT_GT(Distance(restingRight, accelerating), 0.008f) << "the right foot did not press the accelerator";
    EXPECT_LT(Distance(restingLeft, NodeAt("Bip01 L Foot")), 1e-3f);
    const std::vector<Point> pressed = Vertices();
    const std::vector<size_t> carried = Near(resting, restingRight);
    ASSERT_GE(carried.size(), 4u);
    for (const size_t i : carried)
        EXPECT_GT(Distance(resting[i], pressed[i]), 0.005f) << i;
    // Off the accelerator onto the brake: the right foot crosses to the brake pedal, which
    // lies to its left (+x).
    Hold(0.0f, 0.0f, 1.0f, 60);
    const Point braking = NodeAt("Bip01 R Foot");
    EXPECT_GT(braking.x - accelerating.x, 0.05f) << "the right foot did not move over to the brake";
    // And back off both pedals: the feet return to where they rested.
    Hold(0.0f, 0.0f, 0.0f, 60);
    EXPECT_LT(Distance(NodeAt("Bip01 R Foot"), restingRight), 0.01f);
}

} // namespace
