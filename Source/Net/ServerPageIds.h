/*
 * Gives each control of the status page, events page, ban list window and log window a named id,
 * so that the files handling the same control agree on its number. An id is unique only within its
 * own page or window: 1004 is used on the status page, the events page and in the ban list window.
 * Code must therefore know which page a control belongs to before it compares ids.
 */
#pragma once
// The ids of the dedicated server's page controls that more than one file touches.
namespace tarn::page_ids {

// Status page.
inline constexpr int kStatusClients = 1033;
inline constexpr int kStatusChat = 1034;
// The log window's text has this same number, 1024, so the two are told apart by their window
// alone.
inline constexpr int kStatusChatField = 1024;
inline constexpr int kStatusSend = 1007;
inline constexpr int kStatusKick = 1006;
inline constexpr int kStatusKickBan = 1009;
inline constexpr int kStatusBans = 1073;
inline constexpr int kStatusWeightField = 1025;
inline constexpr int kStatusWeight = 1086;
inline constexpr int kStatusApply = 1087;
inline constexpr int kStatusApplyAll = 1088;
inline constexpr int kStatusClear = 1089;
inline constexpr int kStatusClearAll = 1090;
inline constexpr int kStatusNextSession = 1005;
inline constexpr int kStatusNextEvent = 1185;
inline constexpr int kStatusLog = 1085;
inline constexpr int kStatusProfilerLog = 1008;
inline constexpr int kStatusProfilerReset = 1071;
inline constexpr int kStatusExit = 2;
inline constexpr int kStatusStartClients = 1004;
inline constexpr int kStatusReconfigure = 1035;

// Events page.
inline constexpr int kEventsAvailable = 1000;
inline constexpr int kEventsQueue = 1003;
inline constexpr int kEventsToQueue = 1001;
inline constexpr int kEventsToAvailable = 1002;
inline constexpr int kEventsUp = 1004;
inline constexpr int kEventsDown = 1005;
// The session ids are not a run that a loop could step through: 1012 is skipped after qualifying,
// and the second race is 1209.
inline constexpr int kEventsPractice1 = 1009;
inline constexpr int kEventsPractice2 = 1010;
inline constexpr int kEventsQualify = 1011;
inline constexpr int kEventsWarmup = 1013;
inline constexpr int kEventsRace1 = 1014;
inline constexpr int kEventsRace2 = 1209;
inline constexpr int kEventsPractice1Mins = 1055;
inline constexpr int kEventsPractice2Mins = 1056;
inline constexpr int kEventsQualifyMins = 1057;
inline constexpr int kEventsWarmupMins = 1059;
inline constexpr int kEventsRaceLength = 1060;
inline constexpr int kEventsMins = 1065;
inline constexpr int kEventsLaps = 1063;
inline constexpr int kEventsClasses = 1028;
inline constexpr int kEventsCarFilter = 1073;
inline constexpr int kEventsBack = 1070;
inline constexpr int kEventsNext = 1032;

// Ban list window.
inline constexpr int kBanList = 1000;
inline constexpr int kBanRemove = 1004;
inline constexpr int kOk = 1;

// Log window.
inline constexpr int kLogText = 1024;

} // namespace tarn::page_ids
