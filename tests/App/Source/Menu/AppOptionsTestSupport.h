#pragma once
// A fixture with the game's own screens, for gizmos made through the factory by their
// type name as the menu files name them.
#include <memory>

#include <gtest/gtest.h>

#include "App/Source/Menu/appoptions.h"
#include "support/ProgramState.h"

namespace app_options_test {

class AppOptionsTest : public testing_support::ProgramTest {
protected:
    // The screens come after the program's state is reset and go before it is reset again.
    void SetUp() override
    {
        ProgramTest::SetUp();
        screens_ = std::make_unique<tarn::AppOptions>();
    }
    void TearDown() override
    {
        screens_.reset();
        ProgramTest::TearDown();
    }

    // The gizmo of that type name, null (and a failure) when it is not a T.
    template <class T>
    std::unique_ptr<T> Make(const char* typeName)
    {
        std::unique_ptr<tarn::Options_BaseGizmo> gizmo(screens_->CreateGizmo(typeName));
        T* typed = dynamic_cast<T*>(gizmo.get());
        EXPECT_NE(typed, nullptr) << typeName;
        if (typed)
            gizmo.release();
        return std::unique_ptr<T>(typed);
    }

    std::unique_ptr<tarn::AppOptions> screens_;
};

} // namespace app_options_test
