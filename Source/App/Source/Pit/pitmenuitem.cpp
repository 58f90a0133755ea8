// The pit menu's lines: the common base (picture, label, marked and selected states) and
// the three kinds of line, the work lines, the preset line and the request line.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "App/Source/Dynamics/hdvehicle.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/Frame/sessionclock.h"
#include "App/Source/Pit/pitaction.h"
#include "App/Source/Pit/pitmenu.h"
#include "App/Source/Pit/pitmod.h"
#include "App/Source/Profile/plrfile.h"
#include "App/Source/Sound/pitradio.h"
#include "App/Source/World/slot.h"
#include "App/Source/World/vehicle.h"
#include "Engine/cubeEngine.h"
#include "Engine/cubeFont.h"
#include "Engine/cubePolygon.h"
#include "Engine/cubeTexture.h"
#include "Framework/Dictionary.h"
#include "Framework/Random.h"

namespace tarn {

namespace {

// The polygon of a line: screen vertices, alpha-blended.
constexpr uint32_t kPolygonRenderFlags = 32;
constexpr uint32_t kPolygonBlendWord = 3136;

// A translation lives only until the next one: each is copied at once.
std::string Tr(const char* id) { return Dictionary::Translate(id); }

// Text beyond 63 characters is cut off. The value is a double, so whole numbers passed here also
// need a floating format such as "%.0f".
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Relies on the four wheel kinds being consecutive, front left first. The same order turns a kind
// into a wheel index from 0 to 3.
bool IsWheelLine(int32_t kind) { return kind >= kPitLineWheelFrontLeft && kind <= kPitLineWheelRearRight; }

PitAction* PitOf(Slot* slot) { return slot ? &slot->GetVehicle().GetPitAction() : nullptr; }

// No car, or a negative capacity, counts as 0. That keeps the upper bound of the callers'
// std::clamp from falling below its lower bound of 0.
float TankCapacity(Slot* slot) { return slot ? std::max(slot->GetVehicle().GetFuelCapacity(), 0.0f) : 0.0f; }

// Measures at a given scale without leaving a trace: the font is shared, so its own scales are put
// back afterwards. Without a font the size is 0 by 0.
void MeasureAt(cubeFont* font, const std::string& text, float scale, float* width, float* height)
{
    *width = 0.0f;
    *height = 0.0f;
    if (!font)
        return;
    const float savedX = font->scaleX;
    const float savedY = font->scaleY;
    font->scaleX = scale;
    font->scaleY = scale;
    font->MeasureText(text.c_str(), width, height, 0);
    font->scaleX = savedX;
    font->scaleY = savedY;
}

} // namespace

// ---- The base ----

PitMenuBaseItem::PitMenuBaseItem() = default;

// Only the polygon belongs to the line. The font and the pictures are borrowed pointers and are
// not released here.
PitMenuBaseItem::~PitMenuBaseItem()
{
    if (polygon_)
        cubeEngine::DestroyPolygon(polygon_);
}

void PitMenuBaseItem::SetPicture(int state, cubeTexture* texture)
{
    if (state >= 0 && state < kPictureCount)
        pictures_[state] = texture;
}

cubeTexture* PitMenuBaseItem::GetPicture(int state) const
{
    return state >= 0 && state < kPictureCount ? pictures_[state] : nullptr;
}

Slot* PitMenuBaseItem::Car() const { return menu_ ? menu_->GetCar() : nullptr; }

bool PitMenuBaseItem::StopGoWaiting() const { return menu_ && menu_->IsStopGoWaiting(); }

// The pictures must be set before this call, because the normal one gives the size. Placing a line
// again reuses its polygon and only moves the corners. Example: a 256 x 32 picture at x 700, y 100
// and scale 1.25 spans 699.5 to 1019.5 across and 99.5 to 139.5 down.
void PitMenuBaseItem::Place(int32_t index, int32_t customData, cubeFont* font, float y, float x, float scale)
{
    index_ = index;
    customData_ = customData;
    font_ = font;
    y_ = y;
    x_ = x;
    scale_ = scale;
    cubeTexture* normal = pictures_[kNormal];
    if (!normal)
        return;
    if (!polygon_ && cubeEngine::CreatePolygon(&polygon_, kPolygonScreen, normal, kPolygonRenderFlags,
                                               kPolygonBlendWord) != 0)
        polygon_ = nullptr;
    // Set before the polygon is checked, so a line whose polygon could not be made still reports
    // its height.
    height_ = static_cast<float>(normal->height) * scale;
    if (!polygon_)
        return;
    const float left = x - 0.5f;
    const float top = y - 0.5f;
    const float right = left + static_cast<float>(normal->width) * scale;
    const float bottom = top + height_;
    polygon_->SetScreenVertex(0, left, top, 0.0f, 0.0f, 0.0f, kWhite);
    polygon_->SetScreenVertex(1, left, bottom, 0.0f, 0.0f, 1.0f, kWhite);
    polygon_->SetScreenVertex(2, right, bottom, 0.0f, 1.0f, 1.0f, kWhite);
    polygon_->SetScreenVertex(3, right, top, 0.0f, 1.0f, 0.0f, kWhite);
    polygon_->SetTexture(normal);
}

// Disabled wins over the other two states. The marked and selected flags are kept underneath, so
// enabling the line brings their picture back.
void PitMenuBaseItem::ShowPicture()
{
    if (!polygon_)
        return;
    int state = kNormal;
    if (disabled_)
        state = kDisabled;
    else if (marked_ && selected_)
        state = kMarkedSelected;
    else if (selected_)
        state = kNormalSelected;
    else if (marked_)
        state = kMarked;
    polygon_->SetTexture(pictures_[state]);
}

void PitMenuBaseItem::SetSelected(bool on)
{
    if (disabled_)
        return;
    selected_ = on ? 1 : 0;
    ShowPicture();
}

void PitMenuBaseItem::SetDisabled(bool on)
{
    disabled_ = on ? 1 : 0;
    colour_ = on ? kGrey : kWhite;
    ShowPicture();
}

// An unmarkable line ignores Unmark as well as Mark, so its mark stays as it is until Clear, which
// writes the flag directly.
void PitMenuBaseItem::Mark()
{
    if (!markable_)
        return;
    marked_ = 1;
    ShowPicture();
}

void PitMenuBaseItem::Unmark()
{
    if (!markable_)
        return;
    marked_ = 0;
    ShowPicture();
}

void PitMenuBaseItem::ToggleMark()
{
    if (marked_)
        Unmark();
    else
        Mark();
}

// The flags are written directly because Unmark and SetSelected may refuse. OnClear runs last, so
// a line's own handling sees the cleared state.
void PitMenuBaseItem::Clear()
{
    marked_ = 0;
    selected_ = 0;
    colour_ = kWhite;
    ShowPicture();
    OnClear();
}

// Starts from the layout's scale each time, so repeated calls do not shrink the text further and a
// shorter label grows back. Example: a label 200 wide with a largest width of 150 at scale 1.0 is
// fitted at 0.75. The resulting text place is relative to the line's corner; Draw adds x_ and y_.
void PitMenuBaseItem::Layout()
{
    if (menu_)
        fittedScale_ = menu_->GetLayout().textScale;
    float width = 0.0f;
    float height = 0.0f;
    MeasureAt(font_, label_, fittedScale_, &width, &height);
    if (maxWidth_ > 0.0f && width > maxWidth_ && width > 0.0f) {
        fittedScale_ = fittedScale_ * maxWidth_ / width;
        // The smaller scale changes the height as well as the width, and the alignment below needs
        // both.
        MeasureAt(font_, label_, fittedScale_, &width, &height);
    }
    const cubeTexture* normal = pictures_[kNormal];
    const float boxWidth = normal ? static_cast<float>(normal->width) * scale_ : 0.0f;
    const float boxHeight = normal ? static_cast<float>(normal->height) * scale_ : 0.0f;
    // Alignment 2 puts all the spare room before the text, 1 half of it, and other values none.
    // With a box 320 wide and text 150 wide, that is 170, 85 or 0. Without a picture the box is 0,
    // so centred text lies around the line's own position.
    const auto offset = [](uint8_t align, float room) {
        return align == 2 ? room : (align == 1 ? room / 2.0f : 0.0f);
    };
    textX_ = offset(horizontalAlign_, boxWidth - width);
    textY_ = offset(verticalAlign_, boxHeight - height);
}

// While a stop/go waits, the line borrows the disabled picture and the grey colour for this one
// draw. Its states and colour_ are not touched, so it looks as before once the penalty is dealt
// with. The font's scales and colour are restored because other lines use the same font.
void PitMenuBaseItem::Draw()
{
    const bool greyed = StopGoWaiting() && !alwaysDrawn_;
    if (polygon_) {
        if (greyed)
            polygon_->SetTexture(pictures_[kDisabled]);
        polygon_->Draw(nullptr, cubeEngine::GetScreenView());
        if (greyed)
            ShowPicture();
    }
    if (font_) {
        const float savedX = font_->scaleX;
        const float savedY = font_->scaleY;
        const uint32_t savedColour = font_->colour;
        font_->scaleX = fittedScale_;
        font_->scaleY = fittedScale_;
        font_->SetColor(greyed ? kGrey : colour_);
        font_->DrawText(label_.c_str(), x_ + textX_, y_ + textY_, nullptr);
        font_->scaleX = savedX;
        font_->scaleY = savedY;
        font_->SetColor(savedColour);
    }
    DrawExtra();
}

// ---- Work lines ----

int32_t PitMenuItemControl::WheelLife(float tread, float threshold)
{
    // The threshold's tread counts as half worn; a threshold of 1 leaves no room at all.
    const double room = 100.0 - (2.0 * 100.0 * threshold - 100.0);
    // Written as a negated comparison so that a threshold that is not a number also ends here.
    if (!(room > 0.0))
        return 0;
    // The added 0.001 of tread lifts values that sit on a whole percent, so the truncation below
    // does not drop them by one.
    const double life = (1.0 - (100.0 - 100.0 * (static_cast<double>(tread) + 0.001)) / room) * 100.0;
    if (!std::isfinite(life))
        return 0;
    return static_cast<int32_t>(std::clamp(life, 0.0, 100.0));
}

// The reserve is an eighth of the tank per unit of the multiplier. Example: with multiplier 1 the
// reserve is 0.125, so a fraction of 0.0625 gives -109.5, cut to -109 steps, and green falls from
// 219 to 110. A multiplier of 0 gives white.
uint32_t PitMenuItemControl::FuelWarningColour(float fraction, int32_t multiplier)
{
    const double reserve = static_cast<double>(multiplier) / 8.0;
    if (!(reserve > 0.0) || !std::isfinite(fraction))
        return kWhite;
    // Less green the emptier the tank: 219 steps from the reserve down to empty.
    const double steps = std::trunc((static_cast<double>(fraction) - reserve) * 219.0 / reserve);
    // One step is 256 because green is the second byte of the colour. The clamp stops at -219,
    // where green reaches 0; going further would borrow from red.
    const int64_t colour = static_cast<int64_t>(kFuelWarning) + 256 * static_cast<int64_t>(std::clamp(steps, -219.0, 0.0));
    return static_cast<uint32_t>(colour);
}

void PitMenuItemControl::SetTimeText() { valueText_ = Format("%.1fs", time_); }

// The kind and the label must be set before the first call, which stores the label. Later calls
// restore it, because the text updates overwrite label_ with the finished line. The fuel line also
// uses the stored label as its translation key, so its text is rebuilt last.
void PitMenuItemControl::Reset()
{
    value_ = 0.0f;
    const PitMenuManager& plan = PitMenuManager::Instance();
    switch (customData_) {
    case kPitLineFrontWing:
        time_ = plan.frontWingRepairTime;
        break;
    case kPitLineRearWing:
        time_ = plan.rearWingRepairTime;
        break;
    case kPitLineSuspension:
        time_ = plan.suspensionRepairTime;
        break;
    default:
        time_ = IsWheelLine(customData_) ? plan.wheelSetTime : 0.0f;
        break;
    }
    SetTimeText();
    if (!labelStored_) {
        initialLabel_ = label_;
        labelStored_ = true;
    } else {
        label_ = initialLabel_;
    }
    if (customData_ == kPitLineFuel)
        UpdateFuelText();
}

void PitMenuItemControl::UpdateFuelText()
{
    Slot* slot = Car();
    PitAction* pit = PitOf(slot);
    // With the AUTO preset nobody has chosen an amount, so a marked line still at 0 takes over the
    // pit action's own fuel item once the car is at the box. Example: base 5, step 1 and current
    // 30 give 35.
    if (menu_ && menu_->IsAutoPreset() && pit && pit->GetState() == PitStateAtBox && value_ == 0.0f && marked_) {
        const PitWorkItem* fuel = pit->GetItem(PitAction::kItemFuel);
        value_ = static_cast<float>(fuel->base + fuel->current * fuel->step);
    }
    const bool imperial = static_cast<int32_t>(gPlayerFile[pf::MeasurementUnits].Get()) == 1;
    std::string text = Tr(initialLabel_.c_str());
    text += ": ";
    text += Format("%.0f", value_);
    text += " ";
    text += Tr(imperial ? "gal" : "L");
    if (value_ >= 1.0f && pit) {
        const double laps = std::trunc(static_cast<double>(value_) * pit->GetFuelFactor());
        // Limited before the cast, since converting a double that does not fit an int32_t is
        // undefined.
        const int32_t shown = std::isfinite(laps) ? static_cast<int32_t>(std::clamp(laps, -1e9, 1e9)) : 0;
        text += Format(" / %.0f", shown);
        text += " ";
        text += Tr(shown == 1 ? "Lap" : "Laps");
    }
    label_ = text;

    time_ = 0.0f;
    if (slot) {
        const Vehicle& car = slot->GetVehicle();
        // The time covers only the fuel that still fits. Example: 60 asked for with 70 in a tank
        // of 100 leaves 30, which takes 3.0 s at a rate of 10. A full tank gives 0.0 s.
        double fits = std::min(static_cast<double>(value_), static_cast<double>(car.GetFuelCapacity() - car.GetFuel()));
        if (imperial)
            fits *= kLitresToGallons;
        const float rate = PitMenuManager::Instance().refuelRate;
        if (fits > 0.0 && rate > 0.0f && std::isfinite(fits))
            time_ = static_cast<float>(fits / rate);
    }
    SetTimeText();
}

void PitMenuItemControl::UpdateWheelText()
{
    PitAction* pit = PitOf(Car());
    const TireBrand* brand = pit ? pit->GetTireBrand() : nullptr;
    if (!brand || brand->GetCompoundCount() <= 0)
        return;
    const int32_t compounds = brand->GetCompoundCount();
    // value_ is the compound's index and may come unchecked from a preset, so it is brought into
    // range before it is used for the lookup.
    value_ = std::clamp(std::isfinite(value_) ? value_ : 0.0f, 0.0f, static_cast<float>(compounds - 1));
    const TireCompound* compound = brand->GetCompound(static_cast<int>(value_));
    static const char* const kWheelNames[] = {"FL", "FR", "RL", "RR"};
    std::string text;
    if (IsWheelLine(customData_))
        text = Tr(kWheelNames[customData_ - kPitLineWheelFrontLeft]);
    text += ": ";
    text += Tr(compound ? compound->name.c_str() : "");
    if (!IsWheelLine(customData_)) {
        label_ = text;
        return;
    }
    const int wheel = customData_ - kPitLineWheelFrontLeft;
    Vehicle& car = Car()->GetVehicle();
    const HDWheel& detailed = HDVehicle::Get().wheels[wheel];
    const bool flagged = detailed.flat != 0 || car.GetDetailedModelShare().wheelAttached[wheel] == 0;
    if (flagged) {
        // A flat or lost wheel shows no life: one that cannot be changed to this compound
        // is set apart and unmarked.
        if ((static_cast<int32_t>(value_) & 0xff) != 0) {
            colour_ = kUnmarkable;
            Unmark();
        } else {
            colour_ = kRed;
        }
        label_ = text;
        return;
    }
    const float threshold = wheel < 2 ? gPlayerFile[pf::FrontWheelsExchangeThreshold].Get()
                                      : gPlayerFile[pf::RearWheelsExchangeThreshold].Get();
    const float tread = car.GetController() == kControllerLocalPlayer ? static_cast<float>(detailed.treadRemaining)
                                                                      : car.GetWheel(wheel).gripLevel;
    const int32_t life = WheelLife(tread, threshold);
    char percent[32];
    std::snprintf(percent, sizeof percent, " (%d%%)", life);
    text += percent;
    // WheelLife gives 50 at the exchange threshold, so a wheel turns red just as it reaches that
    // threshold.
    colour_ = life < 51 ? kRed : kWhite;
    label_ = text;
}

// A disabled line returns at once and so keeps the grey that SetDisabled gave it.
void PitMenuItemControl::UpdateText()
{
    if (disabled_)
        return;
    PitMenuManager& plan = PitMenuManager::Instance();
    if (customData_ == kPitLineFuel) {
        Slot* slot = Car();
        if (slot && plan.FuelNeeded(true)) {
            const Vehicle& car = slot->GetVehicle();
            const float capacity = car.GetFuelCapacity();
            const float fraction = capacity > 0.0f ? car.GetFuel() / capacity : 0.0f;
            colour_ = FuelWarningColour(fraction, gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Get());
        } else {
            colour_ = kWhite;
        }
        UpdateFuelText();
    } else if (IsWheelLine(customData_) || customData_ == kPitLineOther) {
        if (Car())
            UpdateWheelText();
    } else if (customData_ >= kPitLineFrontWing && customData_ <= kPitLineSuspension) {
        Slot* slot = Car();
        // Turns the line's kind into the plan's work number: the front wing asks for 4 and the
        // kinds after it count on from there.
        colour_ = slot && plan.Query(*slot, customData_ - kPitLineFrontWing + 4, true) ? kRed : kWhite;
    }
}

void PitMenuItemControl::HandleInput(int input)
{
    if (input == kInputSelect) {
        ToggleMark();
        return;
    }
    if (input != kInputIncrease && input != kInputDecrease)
        return;
    if (customData_ == kPitLineFuel) {
        // With the default span of 0.1 s, one step is 2.
        const float step = kFuelPerSecond * inputSpan_;
        value_ += input == kInputIncrease ? step : -step;
        value_ = std::clamp(std::isfinite(value_) ? value_ : 0.0f, 0.0f, TankCapacity(Car()));
        // Decreasing below 1 snaps to 0 and takes the mark away, so no stop is asked for with a
        // trace of fuel: 2.5 less 2 becomes 0, not 0.5. Increasing does not set the mark.
        if (input == kInputDecrease && value_ < 1.0f) {
            value_ = 0.0f;
            Unmark();
        }
        PitMenuManager::Instance().fuelToAdd = value_;
        UpdateFuelText();
        return;
    }
    if (!IsWheelLine(customData_))
        return;
    PitAction* pit = PitOf(Car());
    const TireBrand* brand = pit ? pit->GetTireBrand() : nullptr;
    if (!brand || brand->GetCompoundCount() <= 1)
        return;
    const float last = static_cast<float>(brand->GetCompoundCount() - 1);
    // Moves one compound at a time and stops at either end. The label follows at the next
    // UpdateText.
    value_ = std::clamp(value_ + (input == kInputIncrease ? 1.0f : -1.0f), 0.0f, last);
}

// A disabled line ignores presets, and so do kinds above kPitLineOther. A wheel's value is stored
// as it comes, since UpdateWheelText limits it to the brand's compounds.
void PitMenuItemControl::ApplyPreset(const PitPreset& preset)
{
    if (customData_ > kPitLineOther || disabled_)
        return;
    if (preset.IsMarked(customData_) && colour_ != kUnmarkable)
        Mark();
    else
        Unmark();
    const float presetValue = std::isfinite(preset.GetValue(customData_)) ? preset.GetValue(customData_) : 0.0f;
    PitMenuManager& plan = PitMenuManager::Instance();
    if (customData_ == kPitLineFuel) {
        // With a fuel multiplier of 0 the preset's amount is dropped, both in the plan and on the
        // line.
        if (gPlayerFile.Mode(pf::FuelConsumptionMultiplier, kModeCurrent).Get() != 0) {
            // The preset's fuel is kept within the tank, as the line's own input is.
            plan.fuelToAdd = std::clamp(presetValue, 0.0f, TankCapacity(Car()));
            value_ = plan.GetFuelToAdd();
        } else {
            plan.fuelToAdd = 0.0f;
            value_ = 0.0f;
        }
        UpdateFuelText();
    } else if (IsWheelLine(customData_)) {
        value_ = presetValue;
    }
}

// ---- The preset line ----

std::string PitMenuItemPreset::ShownName(const std::string& name, int32_t maxLength)
{
    const size_t keep = static_cast<size_t>(std::max(maxLength, 0));
    if (name.size() > keep + 2)
        return name.substr(0, keep) + "..";
    return name;
}

void PitMenuItemPreset::Reset() { label_ = Tr("NO PRESETS"); }

void PitMenuItemPreset::ApplyPreset(const PitPreset& preset)
{
    label_ = ShownName(preset.GetName(), menu_ ? menu_->GetLayout().presetLabelMaxLen : 0);
}

// The label is not changed here: the menu applies the new preset to all its lines, this one
// included, and ApplyPreset sets the name.
void PitMenuItemPreset::HandleInput(int input)
{
    if (!menu_)
        return;
    if (input == kInputIncrease)
        menu_->NextPreset();
    else if (input == kInputDecrease)
        menu_->PreviousPreset();
}

// ---- The request line ----

void PitMenuItemConfirm::Reset() { alwaysDrawn_ = 1; }

// Sets the label for the current situation, then carries out a request whose delay has run out.
// While a stop/go waits, the selection is pulled back to this line on each update.
void PitMenuItemConfirm::UpdateText()
{
    Slot* slot = Car();
    PitAction* pit = PitOf(slot);
    const int32_t state = pit ? pit->GetState() : PitStateNone;
    if (StopGoWaiting()) {
        label_ = Tr("Postpone Stop&Go");
        if (menu_ && menu_->GetSelection() != index_)
            menu_->Select(index_);
    } else if (pit && pit->IsInPitLane() && (state == PitStateInLane || state == PitStateAtBox)) {
        label_ = Tr("Confirm");
    } else {
        label_ = Tr("Pit In Request");
    }
    if (requestTime_ == kNoRequest || SessionClock::Seconds() < requestTime_)
        return;
    // Cleared before acting, so one press acts once, even when there is no car.
    requestTime_ = kNoRequest;
    if (!slot)
        return;
    // The state is read when the delay ends, not at the press, so the same press either requests a
    // stop or cancels one already requested. In other states it lapses.
    if (state == PitStateNone) {
        PitRadio::PlayMessage(kRadioPitInThisLap, slot);
        slot->RequestPitStop();
    } else if (state == PitStateRequested) {
        PitRadio::PlayMessage(kRadioCancelRequest, slot);
        slot->CancelPitStopRequest();
    }
}

// The cases are tested in the same order as the labels in UpdateText, so that a press does what
// the line says. Keep the two in step. While the car is leaving, a press does nothing.
void PitMenuItemConfirm::HandleInput(int input)
{
    if (input != kInputSelect || disabled_)
        return;
    PitAction* pit = PitOf(Car());
    const int32_t state = pit ? pit->GetState() : PitStateNone;
    if (state == PitStateLeaving)
        return;
    if (StopGoWaiting()) {
        pit->SetStopGoPostponed(true);
    } else if (state == PitStateInLane || state == PitStateAtBox) {
        if (menu_) {
            menu_->SetConfirmed(true);
            menu_->Hide();
        }
    } else if (requestTime_ == kNoRequest) {
        // The request follows the radio's bleep after a moment of the driver's own.
        PitRadio::PlayMessage(kRadioBleep, Car());
        // The delay is a random share of four seconds: a draw of 0.25 gives 1 s. UpdateText then
        // carries the request out.
        requestTime_ = SessionClock::Seconds() + kRequestDelay * gRandomSource.NextUniform();
    }
}

// Drops a confirmation left from an earlier stop and selects this line, so the driver can confirm
// with a single press.
void PitMenuItemConfirm::OnEnterPitLane()
{
    if (!menu_)
        return;
    menu_->SetConfirmed(false);
    menu_->Select(index_);
}

void PitMenuItemConfirm::OnStopAtBox()
{
    if (menu_ && StopGoWaiting())
        menu_->Hide();
}

// The names are compared exactly, including upper case. The caller owns the new line and must
// handle null.
std::unique_ptr<PitMenuBaseItem> CreatePitMenuItem(const std::string& className)
{
    if (className == "PITCONTROL")
        return std::make_unique<PitMenuItemControl>();
    if (className == "PITPRESET")
        return std::make_unique<PitMenuItemPreset>();
    if (className == "PITCONFIRM")
        return std::make_unique<PitMenuItemConfirm>();
    return nullptr;
}

} // namespace tarn
