// A distribution of 64 MiB in 16 files: its digest beside SHA-256 of the same bytes held in
// memory, and unpacking its gzip-compressed tar archive beside writing the same files
// directly.

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "distribution/distribution_digest.h"
#include "distribution/unpack_archive.h"
#include "platform/digest.h"
#include "platform/fs.h"

namespace {

constexpr std::size_t kFiles = 16;
// 16 files of 4 MiB, 64 MiB in all.
constexpr std::size_t kFileBytes = std::size_t{4} << 20;

std::string file_content(std::size_t index) {
    std::string bytes(kFileBytes, '\0');
    // A different starting state for each file, so the files differ from one another.
    std::uint64_t state = 0x9e3779b97f4a7c15ull * (index + 1);
    for (char& byte : bytes) {
        // A linear congruential step, wrapping modulo 2^64.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Half random, half repeated: compressible like a library, not like zeros.
        byte = static_cast<char>((state >> 60) & 1 ? state >> 33 : 'a');
    }
    return bytes;
}

class Scratch {
  public:
    // mkdtemp replaces the XXXXXX with a unique name and creates the directory, so each Scratch is
    // a new empty directory; its destructor removes it with everything it holds.
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vorpa-bench-XXXXXX");
        path_ = ::mkdtemp(pattern.data());
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

const std::vector<std::string>& contents() {
    // Built on the first call only, so the 64 MiB is generated once and shared by every benchmark
    // here.
    static const std::vector<std::string> files = [] {
        std::vector<std::string> made;
        for (std::size_t i = 0; i < kFiles; ++i)
            made.push_back(file_content(i));
        return made;
    }();
    return files;
}

std::string name_of(std::size_t index) {
    // Index 3 gives "runtime/lib/part3".
    return "runtime/lib/part" + std::to_string(index);
}

std::string archive_bytes() {
    // Room for every file's bytes plus 1 MiB. The archive is written into this fixed buffer, which
    // reports its written length in used, and the resize trims the rest.
    std::string bytes(kFiles * kFileBytes + (1u << 20), '\0');
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, bytes.data(), bytes.size(), &used);
    for (std::size_t i = 0; i < kFiles; ++i) {
        archive_entry* entry = archive_entry_new();
        // Each entry lies under "top/", so the archive has one top-level directory.
        archive_entry_set_pathname(entry, ("top/" + name_of(i)).c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(kFileBytes));
        archive_write_header(writer, entry);
        archive_write_data(writer, contents()[i].data(), kFileBytes);
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    bytes.resize(used);
    return bytes;
}

void write_tree(const std::filesystem::path& root) {
    for (std::size_t i = 0; i < kFiles; ++i) {
        // Creates the parent directory each time; it already exists after the first file.
        std::filesystem::create_directories((root / name_of(i)).parent_path());
        (void)vorpa::platform::write_file(root / name_of(i), contents()[i]);
    }
}

void set_bytes(benchmark::State& state) {
    // Every benchmark here reports 64 MiB per iteration, so their throughputs compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFiles * kFileBytes));
}

void BM_DistributionDigest(benchmark::State& state) {
    const Scratch scratch;
    // Written once, outside the timed loop; each iteration digests the same files.
    write_tree(scratch.path());
    const vorpa::distribution::Distribution local{
        vorpa::distribution::Distribution::Local{scratch.path().string()}};
    for (auto _ : state)
        benchmark::DoNotOptimize(vorpa::distribution::distribution_digest(local));
    set_bytes(state);
}
BENCHMARK(BM_DistributionDigest)->Unit(benchmark::kMillisecond);

void BM_Sha256InMemory(benchmark::State& state) {
    for (auto _ : state) {
        vorpa::platform::Sha256 digest;
        for (const std::string& file : contents())
            digest.update(file);
        benchmark::DoNotOptimize(digest.finish_hex());
    }
    set_bytes(state);
}
BENCHMARK(BM_Sha256InMemory)->Unit(benchmark::kMillisecond);

void BM_UnpackArchive(benchmark::State& state) {
    const std::string archive = archive_bytes();
    // The compressed size, beside the 64 MiB the archive unpacks to.
    state.counters["archive_MiB"] = static_cast<double>(archive.size()) / (1 << 20);
    for (auto _ : state) {
        // A new Scratch per iteration gives each unpack an empty directory; its removal at the end
        // of the body falls inside the timed loop.
        const Scratch scratch;
        benchmark::DoNotOptimize(vorpa::distribution::unpack_archive(archive, scratch.path()));
    }
    set_bytes(state);
}
BENCHMARK(BM_UnpackArchive)->Unit(benchmark::kMillisecond);

void BM_WriteFilesDirectly(benchmark::State& state) {
    for (auto _ : state) {
        const Scratch scratch;
        // Writes under "top", the directory that the archive's entries carry.
        write_tree(scratch.path() / "top");
    }
    set_bytes(state);
}
BENCHMARK(BM_WriteFilesDirectly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
