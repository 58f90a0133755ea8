#pragma once
// A ring of the latest 64 samples of a signal, read as the latest sample (mode 0) or as
// the mean of the latest count samples (mode 1, the default).

class MovingAverageFilter {
public:
    static constexpr int kCapacity = 64;

    // Moves to the next slot and stores the value there; with fill, every slot.
    void Push(float value, bool fill)
    {
        index_ = (index_ + 1) % kCapacity;
        if (fill) {
            for (float& sample : samples_)
                sample = value;
        } else {
            samples_[index_] = value;
        }
    }

    // Samples averaged, clamped to 0..64.
    void SetCount(int n) { count_ = n < 0 ? 0 : (n > kCapacity ? kCapacity : n); }
    int GetCount() const { return count_; }
    void SetMode(int mode) { mode_ = mode; }

    // Mode 0: the latest sample; mode 1: the mean of the latest count samples (0 when the
    // count is 0); any other mode: 0.
    float Get() const
    {
        if (mode_ == 0)
            return samples_[index_];
        if (mode_ != 1 || count_ == 0)
            return 0.0f;
        float sum = 0.0f;
        int slot = index_;
        for (int i = 0; i < count_; ++i) {
            sum += samples_[slot];
            slot = slot == 0 ? kCapacity - 1 : slot - 1;
        }
        return sum / static_cast<float>(count_);
    }

private:
    float samples_[kCapacity] = {};
    int mode_ = 1;
    int count_ = 1;
    int index_ = 0;
};
