#pragma once
// The dynamic popup of the menus: a popup page whose text the game chooses at run time,
// such as a championship that cannot load. Callers anywhere name the popup gizmo of the
// menu files and hand it the text; the gizmo itself is in dynamicpopup.h.
namespace tarn {

class Options_GizmoBaseAttributes;

// Shows the text on the named popup, wrapped to its width with margin pixels around it,
// and goes to the popup's page. With translate the text is a dictionary id. Returns 0
// when nothing can be shown (no text, no name, no such popup), 1 for a margin of 0
// (nothing shown), else what going to the popup's page gave.
int ShowDynamicPopup(const char* name, const char* text, int margin, bool translate);
// Takes the popup away; true when one was shown.
bool CloseDynamicPopup();
// Makes "DP_DisplayText" known to the menu files' EVENT lines.
void RegisterDynamicPopupEvents();

// Replaces the accented Latin-1 capitals and small letters that the selection pages
// cannot draw by their plain letters, in place.
void FoldAccents(char* text);
// Copies the fonts, alignment, first two offset pairs, click and focus sounds and size;
// frames and the other sounds stay the destination's own. Returns the destination.
Options_GizmoBaseAttributes* CopyAttributeSet(Options_GizmoBaseAttributes* destination,
                                              const Options_GizmoBaseAttributes* source);

} // namespace tarn
