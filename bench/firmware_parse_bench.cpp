// Speed of checking a firmware file: the validation pass and the mapping
// pass of ParseFirmwareFile over a 1 MiB Intel HEX text packed as .tfw, and
// their two halves (decoding, parsing the decoded text) on their own. Rates
// count bytes of HEX text. The decoding library's size query and decode are
// set against one plain zlib inflate of the same stream in memory, and the
// ratio of the two times is printed at the end.
//
//   bench_firmware_parse [--hex-out=PATH] [Google Benchmark flags]
//
// The HEX text is also written to PATH (default: the temporary folder), so
// that bench/run can time other readers on the very same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "decoder/tfw_container.h"
#include "firmware/decoder_library.h"
#include "firmware/download_job.h"
#include "firmware/firmware_file.h"
#include "firmware/hex_parser.h"
#include "firmware/intel_hex_writer.h"

namespace {

constexpr size_t kTextSize = 1024 * 1024;

struct Fixture {
    std::string text;      // the HEX text, CR LF lines
    std::string tfwPath;   // the same text packed
    std::vector<unsigned char> tfw;  // the packed file's bytes
    uint32_t dataBytes = 0;
};

Fixture fixture;

// Random data from address 0 in 16-byte records, with extended address
// records every 64 KiB, until the text reaches kTextSize.
std::string MakeText(uint32_t& dataBytes) {
    std::mt19937 random(20240601);
    // 16 data bytes make a 45-character line; leave room for the
    // extended-address lines and the end record.
    const size_t bytes = (kTextSize - 64) / 45 * 16 - 6 * 16;
    std::vector<unsigned char> data(bytes);
    for (unsigned char& b : data) b = static_cast<unsigned char>(random());
    IntelHexWriter writer;
    writer.Add(0, data.data(), data.size());
    dataBytes = static_cast<uint32_t>(data.size());
    return writer.Finish();
}

bool WriteFile(const std::string& path, const void* bytes, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void SetUpJob(DownloadJob& job, int32_t bytesPerAddress) {
    job.bytesPerAddress = bytesPerAddress;
    job.regionCount = 2;
    job.regions[0] = {1, 0, 4};
    job.regions[1] = {1, 4, fixture.dataBytes / static_cast<uint32_t>(bytesPerAddress)};
}

void ValidationPass(benchmark::State& state) {
    for (auto _ : state) {
        DownloadJob job;
        if (ParseFirmwareFile(fixture.tfwPath.c_str(), job) != 1) state.SkipWithError("validation failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fixture.text.size()));
}

void MappingPass(benchmark::State& state) {
    const auto bytesPerAddress = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        DownloadJob job;
        SetUpJob(job, bytesPerAddress);
        if (PrepareRegionImages(job) != 1 || ParseFirmwareFile(fixture.tfwPath.c_str(), job) != 1)
            state.SkipWithError("mapping failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fixture.text.size()));
}

void DecodeOnly(benchmark::State& state) {
    const DecoderLibrary& decoder = TavikDecoder();
    std::vector<char> buffer(fixture.text.size() + 1024);
    for (auto _ : state) {
        const int32_t size = decoder.GetDecodedSize(fixture.tfwPath.c_str());
        if (size <= 0 || decoder.Decode(fixture.tfwPath.c_str(), buffer.data()) != size)
            state.SkipWithError("decoding failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fixture.text.size()));
}

// The floor for DecodeOnly: zlib's own one-call inflate of the file's stream,
// already in memory, into a buffer of the text's size.
void PlainInflate(benchmark::State& state) {
    std::vector<unsigned char> buffer(fixture.text.size());
    const unsigned char* stream = fixture.tfw.data() + tfw::kHeaderSize;
    const auto streamSize = static_cast<uLong>(fixture.tfw.size() - tfw::kHeaderSize);
    for (auto _ : state) {
        uLongf produced = static_cast<uLongf>(buffer.size());
        if (uncompress(buffer.data(), &produced, stream, streamSize) != Z_OK || produced != buffer.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fixture.text.size()));
}

// The console report, and at its end the CPU time of DecodeOnly over that of
// PlainInflate (goal: at most 1.2), each the least of its repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
            // CPU time, and the least of the repetitions: on a busy machine
            // the wall clock also counts the time other processes had the core.
            const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            if (run.benchmark_name() == "DecodeOnly") Keep(decodeSeconds, seconds);
            if (run.benchmark_name() == "PlainInflate") Keep(inflateSeconds, seconds);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (decodeSeconds > 0 && inflateSeconds > 0)
            std::printf("decode against one plain inflate of the same stream: %.2f times (%.2f ms / %.2f ms CPU)\n",
                        decodeSeconds / inflateSeconds, decodeSeconds * 1e3, inflateSeconds * 1e3);
    }

private:
    static void Keep(double& least, double seconds) {
        if (least == 0 || seconds < least) least = seconds;
    }

    double decodeSeconds = 0;
    double inflateSeconds = 0;
};

void ParseTextOnly(benchmark::State& state) {
    const auto bytesPerAddress = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        DownloadJob job;
        if (bytesPerAddress != 0) {
            SetUpJob(job, bytesPerAddress);
            PrepareRegionImages(job);
        }
        if (ParseHexText(fixture.text.c_str(), job) != 1) state.SkipWithError("parse failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fixture.text.size()));
}

BENCHMARK(ValidationPass)->Unit(benchmark::kMillisecond);
BENCHMARK(MappingPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseTextOnly)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::string hexPath = (std::filesystem::temp_directory_path() / "brimlo-bench-1mib.hex").string();
    std::vector<char*> remaining;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--hex-out=", 10) == 0)
            hexPath = argv[i] + 10;
        else
            remaining.push_back(argv[i]);
    }

    fixture.text = MakeText(fixture.dataBytes);
    std::vector<unsigned char>& tfw = fixture.tfw;
    fixture.tfwPath = hexPath + ".tfw";
    if (!tfw::EncodeTfw(fixture.text, tfw) || !WriteFile(hexPath, fixture.text.data(), fixture.text.size()) ||
        !WriteFile(fixture.tfwPath, tfw.data(), tfw.size())) {
        std::fprintf(stderr, "bench_firmware_parse: cannot write %s and its .tfw\n", hexPath.c_str());
        return 1;
    }
    if (!TavikDecoder().IsLoaded()) {
        std::fprintf(stderr, "bench_firmware_parse: %s\n", TavikDecoder().Failure().c_str());
        return 1;
    }

    int remainingCount = static_cast<int>(remaining.size());
    benchmark::Initialize(&remainingCount, remaining.data());
    if (benchmark::ReportUnrecognizedArguments(remainingCount, remaining.data())) return 1;
    benchmark::AddCustomContext("hex_text_bytes", std::to_string(fixture.text.size()));
    benchmark::AddCustomContext("hex_data_bytes", std::to_string(fixture.dataBytes));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
