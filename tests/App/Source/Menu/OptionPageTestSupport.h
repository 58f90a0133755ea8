#pragma once
// The option boxes' tests: a shown page on the test screens that boxes are put on and
// brought up as a page entry does, the texts they show, and a control set of the test's
// own for the boxes that edit one.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <string>

#include "App/Source/Input/ControlSet.h"
#include "App/Source/Input/ControlSetManager.h"
#include "App/Source/Menu/screens.h"
#include "App/Source/Menu/textinput.h"
#include "App/Source/Profile/plrfile.h"
#include "Framework/Dictionary.h"
#include "support/MenuScreens.h"
#include "support/ProgramState.h"

namespace option_page_test {

class OptionPageTest : public testing_support::ProgramTest {
protected:
    // New test screens showing the page of that name, with the other pages beside it on
    // the same layer.
    void ShowPage(const char* pageName, std::initializer_list<const char*> otherPages = {})
    {
        screens_ = new tarn::test::TestScreens();
        tarn::Options_Layer* layer = tarn::test::AddLayer(*screens_, "MAIN");
        page_ = tarn::test::AddPage(*screens_, layer, pageName);
        for (const char* other : otherPages)
            tarn::test::AddPage(*screens_, layer, other);
        screens_->GoToPage(pageName, false);
    }

    void TearDown() override
    {
        // A test that makes the game's own screens leaves them current: the page's
        // screens go, whichever is current.
        tarn::Options_Screens::SetCurrent(screens_);
        tarn::Options_Screens::Destroy();
        ProgramTest::TearDown();
    }

    // The box on the page, brought up as on entering it.
    template <typename Box>
    Box* Place(Box* box, const char* secondCaption = nullptr)
    {
        box->SetRect(100, 140, 100, 356);
        if (secondCaption)
            box->SetCaption2(secondCaption);
        screens_->AddGizmoToPage(box, page_);
        box->Init();
        box->OnPageEnter();
        box->Update();
        return box;
    }

    static std::string Text(const tarn::Options_TextInputBox* box) { return box->GetText(); }
    // Spin boxes show their choice texts as the dictionary gives them.
    static std::string Label(const char* key) { return ::Dictionary::Translate(key); }

    tarn::test::TestScreens* screens_ = nullptr;
    tarn::Options_Page* page_ = nullptr;
};

// The "OPTIONS" page beside the custom copy's page, and a new control set "Mine" current
// in the player file.
class ControlSetPageTest : public OptionPageTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        ShowPage("OPTIONS", {"POPUP_CUSTOM_CONTROLSET"});
        set_ = tarn::ControlSetManager::Instance().CreateNew("Mine");
        tarn::gPlayerFile.SetControlSet(set_);
    }

    void TearDown() override
    {
        tarn::gPlayerFile.controlSet = nullptr;
        tarn::ControlSetManager::DestroyInstance();
        OptionPageTest::TearDown();
    }

    tarn::ControlSet* set_ = nullptr;
};

} // namespace option_page_test
