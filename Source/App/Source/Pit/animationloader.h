#pragma once
// Reading animation list files (".ani"): one per track for the marshals and spectators
// that stand around it, and "PitMarshall.ani" for the pit marshal. A list file names
// motion lists and objects in the engine's KEY=(value) line format:
//
//   MOTIONS=(CROWD)            a motion list; its FILES lines add names split at "|"
//   FILES=(idle.fxm|cheer.fxm)
//   }
//   OBJECT=(SPECTATOR)         an object of that type ("" a plain animated object)
//   ACTORFILE=(fig.fxa) MESHFILE=(fig.ymk) MOTIONS=(CROWD)
//   POS=(10,0,5) ROT=(1.57) ONGROUND=(true) AUTOROTATE=(towards)
//   }
//
// Each object's mesh is loaded into the track scene, the object is made through the
// animation manager and then placed. List files are track content that users replace: a
// broken object is left out and the rest of the file still loads.
#include <memory>
#include <string>
#include <vector>

#include "Engine/cubeErrorTrack.h"
#include "Engine/cubeTextReader.h"

namespace tarn {

class AnimationLoader : public cubeBase, public cubeErrorTrack {
public:
    // Where the objects' actor and mesh files are looked for while a file is read.
    static constexpr const char* kObjectFolder = "GameData/Animations/Objects";
    // The pit marshal's list, which loads even with every character switched off.
    static constexpr const char* kPitMarshalFile = "PitMarshall.ani";

    struct MotionList {
        std::string name;
        std::vector<std::string> files;
    };

    // The object folder joins the engine's search paths for the loader's life.
    AnimationLoader();
    ~AnimationLoader();
    AnimationLoader(const AnimationLoader&) = delete;
    AnimationLoader& operator=(const AnimationLoader&) = delete;

    // Reads one list file; true when it was read, even when some of its objects failed.
    bool Load(const char* fileName);
    // Reads one object block (the reader stands on its OBJECT line); false when no object
    // came of it.
    bool ReadObject(const char* type);
    // Reads one motion list block (the reader stands on its MOTIONS line).
    void ReadMotionList(const char* name);

    const std::vector<std::unique_ptr<MotionList>>& GetMotionLists() const { return motionLists_; }

private:
    // Reads on to the end of the current block without acting on its lines.
    void SkipBlock();
    // The first list of this file with exactly this name, or null.
    const MotionList* FindMotionList(const std::string& name) const;

    std::vector<std::unique_ptr<MotionList>> motionLists_;
    cubeTextReader reader_;
};

} // namespace tarn
