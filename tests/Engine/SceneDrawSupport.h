#pragma once
// Synthetic scenes for the drawing tests: instances made in memory with geometries of a
// given size, place and render level, seen by one active view at the origin looking along
// +z, on the recording device. What was drawn is read from the device's calls: every
// section the buckets queue asks the device to prepare its geometry first.
#include <memory>
#include <vector>

#include "Engine/cubeGeometry.h"
#include "Engine/cubeInstance.h"
#include "Engine/cubeMaterial.h"
#include "Engine/cubeShader.h"
#include "Engine/cubeView.h"
#include "SceneTestSupport.h"

namespace scene_drawing {

class SceneDrawTest : public scene_testing::SceneTest {
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        shader_ = device_->FindShader("L0NOLIGHTING", 0);
        ASSERT_NE(shader_, nullptr);
        scene_ = NewScene();
        ASSERT_NE(scene_, nullptr);
        view_ = NewView("CAMERA");
    }

    // Starts the engine again on another device (null: the plain device without output,
    // which records nothing), with a new scene and view.
    void Restart(tarn::cubeEngine::DeviceFactory factory)
    {
        tarn::cubeEngine::Reset();
        if (factory)
            tarn::cubeEngine::SetDeviceFactory(factory);
        tarn::cubeEngineInitRecord record;
        record.flags = tarn::kEngineInitNullDevice;
        tarn::cubeEngine* engine = nullptr;
        ASSERT_EQ(tarn::cubeEngine::Create(&engine, record), 0);
        tarn::cubeEngine::AddSearchPath(root_.c_str(), 0);
        device_ = testing_support::RecordingDevice::Current();
        shader_ = tarn::cubeEngine::GetDevice()->FindShader("L0NOLIGHTING", 0);
        ASSERT_NE(shader_, nullptr);
        scene_ = NewScene();
        view_ = NewView("CAMERA");
    }

    // An active view at the origin looking along +z, seeing from 1 m to 200 km, that
    // draws no nested views.
    tarn::cubeView* NewView(const char* name, uint32_t flags = 0)
    {
        tarn::cubeView* view = nullptr;
        EXPECT_EQ(scene_->CreateView(&view, name, flags), 0);
        view->flags &= ~(tarn::kViewChildrenFirst | tarn::kViewChildrenAfter);
        view->SetActive(true);
        view->SetClipPlanes(1.0f, 200000.0f);
        view->SetViewport(0.0f, 0.0f, 1.0f, 1.0f, tarn::kViewportFractions);
        view->SetPoseOffset(0, 0, 0, 0, 0, 0);
        return view;
    }

    // A moveable instance at the point, top-level or the parent's child.
    tarn::cubeInstance* Place(const char* name, float x, float y, float z, uint32_t flags = 0,
                              tarn::cubeInstance* parent = nullptr)
    {
        tarn::cubeInstance* instance = nullptr;
        if (parent) {
            instance = new tarn::cubeInstance(scene_);
            instance->SetName(name, tarn::kInstanceMoveable);
            parent->AttachChild(instance);
        } else {
            EXPECT_EQ(scene_->CreateEmptyInstance(&instance, name, tarn::kInstanceMoveable), 0);
        }
        instance->flags |= flags;
        instance->SetPosition(x, y, z);
        return instance;
    }

    // A geometry of the instance: a cube of the half size about the local centre, with
    // sections of the material (the fixture's by default) drawn at the level, all in the
    // vertex buffer given.
    tarn::cubeGeometry* AddGeometry(tarn::cubeInstance* instance, int level, float half = 1.0f,
                                    const float* centre = nullptr, int sections = 1,
                                    tarn::cubeMaterial* material = nullptr, void* vertexBuffer = nullptr)
    {
        auto* geometry = new tarn::cubeGeometry;
        const float origin[3] = {};
        if (!centre)
            centre = origin;
        geometry->owner = instance;
        geometry->radius = half * 1.7320508f;
        geometry->lodOut = 1.0e6f; // level of detail plays no part unless a test sets it
        for (int k = 0; k < 3; ++k)
            geometry->localCentre[k] = centre[k];
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k)
                geometry->localBox[c][k] = centre[k] + (((c >> k) & 1) ? half : -half);
        geometry->groupCount = sections;
        geometry->groups = std::make_unique<tarn::cubeVertexGroup[]>(size_t(sections));
        for (int s = 0; s < sections; ++s) {
            tarn::cubeVertexGroup& section = geometry->groups[s];
            section.owner = geometry;
            section.drawClass = level;
            section.material = material ? material : &material_;
            section.shader = shader_;
            section.vertexBuffer = vertexBuffer;
            for (int k = 0; k < 3; ++k)
                section.localCentre[k] = centre[k];
        }
        instance->geometries.PushBack(geometry, false);
        instance->MarkDirty();
        return geometry;
    }

    // The geometries the device was asked to prepare, in order.
    std::vector<const void*> Prepared() const
    {
        std::vector<const void*> out;
        for (const testing_support::DeviceCall& call : device_->Calls())
            if (call.name == "PrepareGeometry")
                out.push_back(call.pointers.at(0));
        return out;
    }
    bool Drawn(const tarn::cubeGeometry* geometry) const
    {
        for (const void* prepared : Prepared())
            if (prepared == geometry)
                return true;
        return false;
    }
    // One frame of the scene, with the device's record started afresh.
    void Frame()
    {
        device_->ClearCalls();
        scene_->Render(0);
    }

    tarn::cubeShader* shader_ = nullptr;
    tarn::cubeScene* scene_ = nullptr;
    tarn::cubeView* view_ = nullptr;
    tarn::cubeMaterial material_;
};

} // namespace scene_drawing
