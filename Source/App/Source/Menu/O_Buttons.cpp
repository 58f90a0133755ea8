// The click button and the static text.
#include "App/Source/Menu/O_Buttons.h"

namespace tarn {

Options_ClickButton::Options_ClickButton(bool fade) : pageFade(fade ? 1 : 0) {}
Options_ClickButton::~Options_ClickButton() = default;
void Options_ClickButton::DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) {}
bool Options_ClickButton::ReadCustomData(void*) { return false; }
void Options_ClickButton::SetDisabled(bool flag) { Options_BaseGizmo::SetDisabled(flag); }
int Options_ClickButton::OnMouseEnter() { return 0; }
int Options_ClickButton::OnMouseLeave() { return 0; }
int Options_ClickButton::OnPress() { return -1; }
int Options_ClickButton::OnRelease() { return -1; }
int Options_ClickButton::OnDrag() { OnDragUpdate(); return 0; }
int Options_ClickButton::OnPressHook() { return 0; }
int Options_ClickButton::OnReleaseHook() { return 0; }
void Options_ClickButton::Init() {}
void Options_ClickButton::Update() {}
bool Options_ClickButton::IsFocusable() { return true; }
int Options_ClickButton::OnUpdateHook() { return 0; }
int Options_ClickButton::GoToPage(const char*) { return -1; }
bool Options_ClickButton::IsSelected() const { return visualState == kSelected || visualState == kRolloverSelected; }
bool Options_ClickButton::IsRollover() const { return visualState == kRollover || visualState == kRolloverSelected; }
void Options_ClickButton::SetSelected(bool) {}
void Options_ClickButton::SetRollover(bool) {}
const char* Options_ClickButton::FontForState() const { return nullptr; }
bool Options_ClickButton::IsEnterTarget() const { return false; }

Options_Text::Options_Text(int32_t align, int32_t width) : alignment(align), maxWidth(width) {}
Options_Text::~Options_Text() = default;
void Options_Text::DrawContent(int32_t&, int32_t&, int32_t&, int32_t&) {}
int Options_Text::OnPress() { return 0; }
int Options_Text::OnRelease() { return 0; }
int Options_Text::OnDrag() { return 0; }
int Options_Text::OnPressHook() { return 0; }
int Options_Text::OnReleaseHook() { return 0; }
void Options_Text::Init() {}
void Options_Text::Update() {}
void Options_Text::DrawLines(int32_t&, int32_t&, int32_t&, int32_t&) {}

} // namespace tarn
