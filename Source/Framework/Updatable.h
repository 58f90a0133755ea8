#pragma once
// What an update set polls. The network sockets implement it (with an Update that does
// nothing); nothing in the program puts an object in a set or calls Update.

namespace tarn {

class Updatable {
public:
    virtual ~Updatable() = default;
    virtual void Update() = 0;
};

} // namespace tarn
