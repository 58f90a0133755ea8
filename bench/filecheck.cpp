// Figures of the data-file check on the default content: the host's list (every vehicle's
// files, the tyres, the game databases and the effects file) built anew, and the host's
// answer to one client's check without and with a vehicle name. Prints the milliseconds
// of each (median of its runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Source/Replay/NetMessage.h"
#include "App/Source/VehicleData/racesetup.h"
#include "App/Source/VehicleData/tires.h"
#include "App/Source/World/dynman.h"
#include "App/Source/World/slot.h"
#include "BenchSupport.h"
#include "Net/NetCommImpl.h"
#include "Net/netcomm.h"
#include "support/DefaultContentRace.h"

namespace {

using namespace tarn;
using Clock = std::chrono::steady_clock;

// Takes its own copy of the figures, since sorting would otherwise reorder the caller's list. With
// an even count it gives the upper of the two middle values: for 20 runs, index 10, the eleventh
// smallest. An empty list gives 0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Times each run on its own and hands the list to Median, so one slow run, such as a first one
// that has to read from disk, does not shift the figure. The cost of everything inside the step
// counts, set-up included.
template <class Step>
double TimeMs(int runs, Step step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return Median(times);
}

// Builds the check as the host would receive it. Without a name the payload is 24 bytes; with one,
// the name and its closing null follow at offset 24, so "abc" makes 24 + 3 + 1 = 28 bytes.
NetMessage Check(const std::string& name)
{
    NetMessage record;
    const int length = name.empty() ? 24 : 25 + static_cast<int>(name.size());
    record.Init(kFamilyRaceControl, 32, length, 0, 0.0f, kClassGuaranteed);
    std::memset(record.Payload(), 0, static_cast<size_t>(length));
    if (!name.empty())
        std::memcpy(record.Payload() + 24, name.c_str(), name.size() + 1);
    // The sender has to be the node number that main enters in the player table, or the host could
    // not trace the message to its client.
    record.SetSender(20);
    return record;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string content = argc > 1 ? argv[1] : CONTENT_DIR;
    const std::string user = bench::ScratchFolder("filecheck");
    setenv("VORANTE_USER_DIR", user.c_str(), 1);
    if (!testing_support::EnterProgramOnContent(content)) {
        std::printf("the program did not start on %s\n", content.c_str());
        return 1;
    }
    // These lists are read here only if starting the program has not filled them already. The
    // counts printed below and the vehicle name taken further down depend on them.
    if (RaceSetup::GetVehicleCount() == 0)
        RaceSetup::LoadVehicleList();
    if (TireManager::GetBrandCount() == 0)
        TireManager::Load();
    if (RaceSetup::GetTrackCount() == 0)
        RaceSetup::LoadTrackList();

    // The list built by the last of the 20 runs stays in place, and the host's answers below are
    // measured with it.
    const double init = TimeMs(20, [] { FileCheckList::Init(); });
    std::printf("FileCheckList::Init: %.3f ms for %zu entries (%d vehicles, %d tyre files, %d tracks)\n", init,
                FileCheckList::Host().Entries().size(), RaceSetup::GetVehicleCount(), TireManager::GetBrandCount(),
                RaceSetup::GetTrackCount());

    // A host with one client in slot 0 whose check differs everywhere: the full answer,
    // its announcements and the kick included.
    NetComm::SetMode(kNetPlayerHost);
    NetComm::SetNodeIds(1, 1);
    // The entries must agree with each other: node 20 is the client in record 0, nodeToRecord
    // leads from 20 back to 0, and host slot 0 holds 20.
    NetPlayerTable& table = NetCommImpl::Table();
    table.records[0].SetDriverName("Client");
    table.records[0].SetKind(NetPlayerInfo::kKindDriver);
    table.nodes[0].node = 20;
    table.nodeToRecord[20] = 0;
    table.playerCount = 1;
    table.hostSlots[0] = 20;
    std::string name;
    // Cuts the vehicle's file path down to the bare name: "Cars\One\abc.hdv" becomes "abc". Either
    // kind of slash ends the folder part.
    if (const VehicleInfo* car = RaceSetup::GetVehicleAt(0)) {
        name = car->GetHDVehicleFile();
        const size_t cut = name.find_last_of("\\/");
        if (cut != std::string::npos)
            name.erase(0, cut + 1);
        // Drops a dot and a three-letter extension. The length test keeps the subtraction from
        // wrapping round on a name shorter than four characters.
        if (name.size() > 4)
            name.resize(name.size() - 4);
    }
    for (const bool withName : {false, true}) {
        const NetMessage record = Check(withName ? name : std::string());
        // Every run begins with an empty kick list, so kicks do not pile up over the 200 runs, and
        // dispatches a fresh copy, so the record stays as built whatever handling does to the
        // message. Both are part of the time measured.
        const double each = TimeMs(200, [&] {
            NetCommImpl::EditKicks().clear();
            NetCommImpl::AdvanceJoinClock(1.5);
            NetMessage copy = record;
            NetComm::DispatchMessage(copy);
        });
        std::printf("host's answer to message 32 %s: %.3f ms\n", withName ? ("with the name \"" + name + "\"").c_str()
                                                                            : "without a name",
                    each);
    }
    // The program is left before its user folder is deleted. A failed deletion is ignored, as the
    // figures are already printed.
    testing_support::LeaveProgram();
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
    return 0;
}
