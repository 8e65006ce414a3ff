// A small mutation driver for the fuzz targets where libFuzzer is not at hand (the GCC builds):
// it feeds the target random and mutated inputs for a bounded time, deterministically from a
// seed, and stops at the first crash the sanitizers report.
//
//   fuzz_<name> [--seconds S] [--seed N]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    double seconds = 2;
    unsigned long seed = 12345;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--seconds"))
            seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seed"))
            seed = std::strtoul(argv[i + 1], nullptr, 10);
    }
    std::mt19937_64 rng(seed);
    auto below = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    std::vector<std::vector<uint8_t>> pool(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    unsigned long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (int batch = 0; batch < 256; ++batch, ++runs) {
            std::vector<uint8_t> in = pool[below(pool.size())];
            switch (below(6)) {
            case 0: // fresh random input, mostly short, sometimes long
                in.resize(below(8) ? below(80) : below(4096));
                for (auto &b : in)
                    b = uint8_t(rng());
                break;
            case 1:
                if (!in.empty())
                    in[below(in.size())] ^= uint8_t(1u << below(8));
                break;
            case 2:
                in.insert(in.begin() + long(below(in.size() + 1)), uint8_t(rng()));
                break;
            case 3:
                if (!in.empty())
                    in.erase(in.begin() + long(below(in.size())));
                break;
            case 4: // printable text: the converters read texts
                in.resize(below(40));
                for (auto &b : in)
                    b = uint8_t(" .0123456789abcdefABCDEFx-+"[below(27)]);
                break;
            default:
                if (!in.empty())
                    in[below(in.size())] = uint8_t(rng());
                break;
            }
            LLVMFuzzerTestOneInput(in.data(), in.size());
            if (pool.size() < 64)
                pool.push_back(in);
            else
                pool[below(pool.size())] = in;
        }
    }
    std::printf("%lu runs in %.0f s, nothing found\n", runs, seconds);
    return 0;
}
