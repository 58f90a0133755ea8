// Menu screens of an overlay page.
#include "App/Source/Hud/overlayscreens.h"

#include "App/Source/Frame/game.h"
#include "App/Source/Menu/appoptions.h"
#include "App/Source/Menu/menuskin.h"
#include "App/Source/Menu/screens.h"

namespace tarn {

namespace {

// While a page's screens read or run, they are the screens their gizmos find; the menus'
// own screens object is current again afterwards.
class CurrentScreens {
public:
    explicit CurrentScreens(Options_Screens* screens) : saved_(Options_Screens::Get())
    {
        Options_Screens::SetCurrent(screens);
    }
    ~CurrentScreens() { Options_Screens::SetCurrent(saved_); }
    CurrentScreens(const CurrentScreens&) = delete;
    CurrentScreens& operator=(const CurrentScreens&) = delete;

private:
    Options_Screens* saved_;
};

} // namespace

OverlayScreens::OverlayScreens(const char* menuFile, const char* page)
{
    Options_Screens* menus = Options_Screens::Get();
    screens_ = std::make_unique<AppOptions>();
    // Making the screens took the menus' place: the menus have it back, and the guard
    // lends it to these screens while they read.
    Options_Screens::SetCurrent(menus);
    const CurrentScreens current(screens_.get());
    if (const MenuSkinRecord* skin = gGame.GetMenuSkin(); skin && !skin->textureFolder.empty())
        screens_->AddFeatureFlag("MENUSKIN");
    if (screens_->ReadMenu(menuFile) >= 0) {
        screens_->InitAllGizmos();
        if (page)
            screens_->GoToPage(page, false);
    }
}

OverlayScreens::~OverlayScreens()
{
    if (!screens_)
        return;
    const CurrentScreens current(screens_.get());
    screens_->DestroyAll();
    screens_.reset();
}

void OverlayScreens::RunFrame()
{
    const CurrentScreens current(screens_.get());
    screens_->ProcessFrameInput();
    screens_->UpdateGizmos();
    screens_->SetFlagByte(1);
    screens_->Draw();
}

void OverlayScreens::GoToPage(const char* page)
{
    const CurrentScreens current(screens_.get());
    screens_->GoToPage(page, false);
}

const char* OverlayScreens::GetCurrentPageName() const
{
    const char* name = screens_->GetCurrentPageName();
    return name ? name : "";
}

Options_BaseGizmo* OverlayScreens::FindGizmo(const char* name) const { return screens_->FindGizmo(name); }

} // namespace tarn
