// Writes the seed corpora of the fuzz targets: a few valid inputs each, made with the
// project's own writers (and libjpeg for the JPEG frames).
//   fuzz_make_seeds <corpus folder>      (fuzz/corpus)

#include "app/results/worm_trails_file.h"
#include "formats/image_descriptor_file.h"
#include "formats/position_file.h"
#include "formats/run_data_file.h"
#include "formats/training_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

// Root of the corpus, set once by main from its argument before any seed function runs; every file
// put writes lands beneath it.
std::filesystem::path g_root;

// Writes one seed as the file `name` in the folder named after the fuzz target, creating the
// folder and truncating any earlier seed of that name; a failed open or write stops the whole run
// with status 1.
void put(const std::string& target, const std::string& name, const std::string& bytes) {
    const std::filesystem::path folder = g_root / target;
    std::filesystem::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "cannot write " << (folder / name).string() << "\n";
        std::exit(1);
    }
}

// Turns encoded bytes into a string byte for byte, so binary seeds pass through put unchanged.
std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The number is narrowed to 8 bits and x and y to 16, so values past those ranges wrap; the five
// other fields are the same in every record made here.
formats::WormRecord record(int number, int x, int y) {
    return {static_cast<std::uint8_t>(number),
            static_cast<std::uint16_t>(x),
            static_cast<std::uint16_t>(y),
            57,
            14,
            6,
            0x3C5A,
            88};
}

// Layout 3, as the finder writes it: the layout byte, then block after block.
std::vector<std::uint8_t> positionFile(const std::vector<std::vector<formats::WormRecord>>& blocks,
                                       std::int32_t firstTime) {
    std::vector<std::uint8_t> out;
    // Block times start at `firstTime` and rise by one per block, empty blocks included: the
    // blocks of positionSeeds get 17, 18 and 19.
    std::int32_t time = firstTime;
    for (const auto& records : blocks) {
        // out.empty() holds for the first block only, so only that call gets true.
        const auto block = formats::encodeBlock(time, records, out.empty());
        out.insert(out.end(), block.begin(), block.end());
        time += 1;
    }
    return out;
}

// Older layouts: 13-byte records (no mean grey), header byte 0 of the first block the code.
std::vector<std::uint8_t> oldLayoutFile(std::uint8_t code, bool footer, int blocks) {
    std::vector<std::uint8_t> out;
    for (int b = 0; b < blocks; ++b) {
        std::vector<std::uint8_t> records;
        // Blocks 0, 1 and 2 hold 1, 2 and 3 records, and the count repeats from there.
        const int n = 1 + b % 3;
        for (int k = 1; k <= n; ++k) {
            std::vector<std::uint8_t> full;
            formats::encodeRecord(record(k, 200 + 40 * k + b, 300 + 25 * k), full);
            // The last byte of each full encoding is dropped, giving the 13-byte records; for b =
            // 1, k = 2 the record is at x 281, y 350.
            records.insert(records.end(), full.begin(), full.end() - 1);
        }
        // The check value covers the shortened records, as the older layouts stored them.
        const std::uint16_t check = formats::blockCheckValue(records);
        const std::uint8_t head[6] = {
            b == 0 ? code : std::uint8_t(0),       0,
            static_cast<std::uint8_t>(10 + b),     static_cast<std::uint8_t>(n),
            static_cast<std::uint8_t>(check >> 8), static_cast<std::uint8_t>(check & 0xFF)};
        out.insert(out.end(), head, head + 6);
        out.insert(out.end(), records.begin(), records.end());
        if (footer) {
            out.insert(out.end(), head, head + 6);
            // out.size() - 6 is the first byte of the footer just appended: a copy of the header
            // with FOOTER_FLAG set in that byte.
            out[out.size() - 6] |= formats::FOOTER_FLAG;
        }
    }
    return out;
}

// Layout 0: runs of 17-byte records (marker, 32-bit time mark, six 16-bit fields).
std::vector<std::uint8_t> runLayoutFile() {
    std::vector<std::uint8_t> out;
    // Repeated marks put several records under one time, and 5 to 6 to 7 steps by one.
    const std::uint32_t times[] = {5, 5, 5, 6, 7, 7};
    for (std::size_t k = 0; k < std::size(times); ++k) {
        out.push_back(255);
        // Shifts 24, 16, 8 and 0 write the time mark most significant byte first.
        for (int s = 24; s >= 0; s -= 8)
            out.push_back(static_cast<std::uint8_t>(times[k] >> s));
        // The first field steps by 10 per record, from 300 to 350; the rest stay fixed.
        const std::uint16_t fields[6] = {
            static_cast<std::uint16_t>(300 + 10 * k), 420, 61, 12, 5, 0x1234};
        for (std::uint16_t f : fields) {
            out.push_back(static_cast<std::uint8_t>(f >> 8));
            out.push_back(static_cast<std::uint8_t>(f & 0xFF));
        }
    }
    return out;
}

void positionSeeds() {
    const std::vector<std::vector<formats::WormRecord>> blocks = {
        {record(1, 410, 300), record(2, 700, 520), record(3, 905, 611)},
        {},
        {record(1, 412, 302), record(2, 703, 522)},
    };
    const auto three = positionFile(blocks, 17);
    auto cut = three;
    // Dropping the last 9 bytes leaves the third block incomplete.
    cut.resize(cut.size() - 9); // the last block still being written
    auto badFooter = three;
    // Flipping the low bit of the third byte from the end makes the last block's footer differ
    // from its header.
    badFooter[badFooter.size() - 3] ^= 0x01;
    // The first mark, 0x12345, does not fit in 16 bits.
    const auto late = positionFile({{record(1, 1000, 800)}, {record(1, 1001, 801)}}, 0x12345);
    for (const char* target : {"live_block_reader", "stored_block_reader"}) {
        put(target, "three_blocks", text(three));
        put(target, "last_block_cut", text(cut));
        put(target, "footer_mismatch", text(badFooter));
        put(target, "high_time_marks", text(late));
    }
    // These older layouts go only to the stored reader; the four seeds above go to both readers.
    put("stored_block_reader", "layout2_13_byte_records", text(oldLayoutFile(1, true, 3)));
    put("stored_block_reader", "layout1_no_footer", text(oldLayoutFile(0, false, 3)));
    put("stored_block_reader", "layout0_runs", text(runLayoutFile()));
}

void descriptorSeeds() {
    std::vector<formats::BoxEntry> boxes = {
        {800, 60}, {800, 1140}, {60, 600}, {700, 600}, {900, 600}};
    // Twelve boxes in one row at y 500, x from 400 to 785 in steps of 35, after the five placed
    // apart: 17 in all.
    for (int k = 0; k < 12; ++k)
        boxes.push_back({static_cast<std::uint16_t>(400 + 35 * k), 500});
    std::vector<std::uint8_t> file = formats::encodeBoxTable(boxes);
    for (int t = 0; t < 3; ++t) {
        std::vector<std::uint8_t> values(boxes.size());
        for (std::size_t k = 0; k < values.size(); ++k)
            values[k] = static_cast<std::uint8_t>(120 + 7 * k + t);
        const auto line = formats::encodeDescriptorLine(17 + t, values);
        file.insert(file.end(), line.begin(), line.end());
    }
    put("image_descriptor_file", "three_lines", text(file));
    auto cut = file;
    // Removing 5 bytes cuts into the last line while the table and the first lines stay whole.
    cut.resize(cut.size() - 5);
    put("image_descriptor_file", "last_line_cut", text(cut));
    put("image_descriptor_file", "table_only", text(formats::encodeBoxTable(boxes)));
}

void trailsSeeds() {
    const std::vector<results::WormTrailRow> rows = {
        {17, 1, 410, 300, 0, 57, 14, 6, 15450}, {17, 2, 700, 520, 0, 61, 12, 9, 4660},
        {18, 1, 412, 302, 0, 58, 14, 6, 15450}, {18, 2, 703, 522, 1, 60, 11, 9, 4660},
        {19, 3, 905, 611, 0, 40, 9, 5, 0},
    };
    const std::string crlf = results::formatWormTrailsFile(rows);
    put("worm_trails_file", "five_rows_crlf", crlf);
    std::string lf;
    // Every carriage return is dropped to give the LF form of the same rows.
    for (char c : crlf)
        if (c != '\r')
            lf.push_back(c);
    // A further line feed goes in after the first 60 bytes of the LF text.
    put("worm_trails_file", "five_rows_lf_blank_line", lf.substr(0, 60) + "\n" + lf.substr(60));
    put("worm_trails_file", "torn_last_row", crlf + "20;1;415;30");
    put("worm_trails_file", "header_only", results::formatWormTrailsFile({}));
}

void textSeeds() {
    formats::RunData run;
    run.deviceAddress = "192.168.4.1";
    run.acquisitionFolder = "/home/lab/vermalux/plates/20260312_0930_n2";
    run.startTime = "2026/03/12 09:30:05";
    run.runLength = "12.5min";
    put("run_data_file", "tracking", formats::runDataText(run));
    // The same run is changed in place, so the microbeam seed keeps the address, folder and start
    // time set above.
    run.acquisitionMode = formats::kAcquisitionModeMicrobeam;
    run.runLength = "1440";
    put("run_data_file", "microbeam", formats::runDataText(run));
    put("run_data_file", "three_lines_lf", "cam.local:8080\n/data/run\n2026/01/02 03:04:05\n");

    // The logger's timing log: a device away for two captures; odd and cut lines.
    put("speed_log", "outage",
        "0:,INIT,0,CacheDeleted,0,JPG_Downloaded,38,D,39\r\n"
        "1:,INIT,0,CacheDeleted,0,JPG_Downloaded,3001,D,3002,FETCH_FAILED\r\n"
        "2:,INIT,0,CacheDeleted,0,JPG_Downloaded,3001,D,3002,FETCH_FAILED\r\n"
        "3:,INIT,0,CacheDeleted,0,JPG_Downloaded,41,D,42\r\n");
    put("speed_log", "odd_lines",
        "7:,INIT,0,ERROR_STEP1,4\r\n"
        "8:,INIT,0,CacheDeleted,0,JPG_Downloaded,10,D,11,FETCH_FAILED\n"
        "2147483648:,FETCH_FAILED\n");

    formats::TrainingFile training = formats::TrainingFile::defaults();
    put("training_file", "defaults", training.text());
    training.applyKey("tl", "5,4");
    training.applyKey("mm", "40");
    // The blanks around 60 go to applyKey as given.
    training.applyKey("bs", " 60 ");
    put("training_file", "commas_and_blanks", training.text());
    put("training_file", "unknown_keys_lf", "xs 300\nzz 12\n tl 5\nmt 31,25\nxs 250\n");

    const char* numbers[] = {"12.5min", " - 3 . 5e2x", "1e400", "-1e-400", "0.000001234",
                             "17.5",    "-2.25",       "abc",   "+.5",     "9223372036854775808",
                             "1,5"};
    int k = 0;
    // Each string becomes its own seed, number_0 to number_10 in list order.
    for (const char* n : numbers)
        put("numbers", "number_" + std::to_string(k++), n);
}

void sirrexSeeds() {
    // One argument per line; the first line is the frame's path.
    put("sirrex_arguments", "plate_options",
        "run/img/c192_168_4_1f17.pgm\n-xs250\n-xe1350\n-ys140\n-ye1080\n-bs35\n-tl5.4\n-ti17");
    put("sirrex_arguments", "all_options",
        "f.pgm\n-xs300\n-xe1200\n-ys170\n-ye1000\n-bs20\n-pl78\n-ph100\n-pt20\n-tl5.4\n-th10\n"
        "-tt20\n-ll17\n-lh28\n-lt20\n-al33\n-at50\n-mt35\n-cp1\n-v");
    put("sirrex_arguments", "small_boxes", "a/b/img/f.pgm\n-bs4\n-xs700\n-xe900\n-ys500\n-ye700");
    put("sirrex_arguments", "defaults", "plate/img/f.pgm");
    put("sirrex_arguments", "usage", "f.pgm\n-h");
    put("sirrex_arguments", "refused", "f.pgm\n-xs0x10");

    std::string pixels;
    // 600 pixel bytes of values 100 to 179, far fewer than the 1600 x 1200 the headers declare.
    for (int k = 0; k < 600; ++k)
        pixels.push_back(static_cast<char>(100 + k % 80));
    put("sirrex_frame", "header", "P5\n1600 1200\n255\n" + pixels);
    put("sirrex_frame", "comment_lines", "P5\n# made by hand\n1600 1200\n# depth\n255\n" + pixels);
    put("sirrex_frame", "header_only", "P5\n1600 1200\n255\n");
    put("sirrex_frame", "no_line_feeds", "P51600120025512345678901234567890");
}

// A small JPEG of a gradient with a dark stroke; `components` 1 (gray) or 3 (colour).
std::string jpeg(int width, int height, int components, bool progressive, int restart) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // With the standard error manager libjpeg reports a fatal error and exits the process rather
    // than returning.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself and sets `buffer` and `size` once compression
    // finishes.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 75, TRUE);
    if (progressive)
        jpeg_simple_progression(&info);
    // A value of 1 puts a restart marker after every MCU row; 0 writes none.
    info.restart_in_rows = restart;
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * components);
    while (info.next_scanline < info.image_height) {
        const int y = static_cast<int>(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            // Pixels with |x - y| < 2, on and beside the diagonal, are dark; the rest wrap modulo
            // 256, so for width 40 the pixel x 39, component 2 is 277 - 256 = 21.
            const bool stroke = std::abs(x - y) < 2;
            for (int c = 0; c < components; ++c)
                row[static_cast<std::size_t>(x) * components + c] =
                    static_cast<unsigned char>(stroke ? 30 : 120 + 3 * x + c * 20);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the compressor is destroyed and its buffer released.
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

void dravelSeeds() {
    // The first byte picks the scale (1/1, 1/2, 1/4, 1/8).
    put("dravel_decode", "gray_16x16_full", std::string(1, '\0') + jpeg(16, 16, 1, false, 0));
    put("dravel_decode", "colour_24x16_half", std::string(1, '\1') + jpeg(24, 16, 3, false, 0));
    put("dravel_decode", "gray_40x24_progressive_quarter",
        std::string(1, '\2') + jpeg(40, 24, 1, true, 0));
    put("dravel_decode", "colour_32x32_restarts_eighth",
        std::string(1, '\3') + jpeg(32, 32, 3, false, 1));
    std::string cut = jpeg(16, 16, 1, false, 0);
    // Keeping two thirds of the bytes ends the image partway through its data.
    cut.resize(cut.size() * 2 / 3);
    put("dravel_decode", "gray_cut_off", std::string(1, '\0') + cut);
}

void microbeamSeeds() {
    // The first byte picks the geometry (0: 200 x 150, 1: 160 x 120, 2: 7 x 3, 3: 1 x 1) and,
    // with 4 added, a block measured over the pixels.
    auto frame = [](int width, int height, int rows) {
        std::string pixels;
        // `rows` may be fewer than `height`, so the pixels stop short of what the header declares.
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width; ++x)
                pixels += static_cast<char>((x * 7 + y * 3) % 256);
        return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" + pixels;
    };
    put("microbeam_pgm", "full_200x150_block", std::string(1, '\4') + frame(200, 150, 150));
    put("microbeam_pgm", "full_160x120", std::string(1, '\1') + frame(160, 120, 120));
    // Byte 6 is geometry 2 with 4 added: 7 x 3 with a measured block, over only two rows of
    // pixels.
    put("microbeam_pgm", "short_7x3_block", std::string(1, '\6') + frame(7, 3, 2));
    put("microbeam_pgm", "header_only", std::string(1, '\0') + "P5\n200 150\n255\n");
    // After a valid header the body is text rather than pixel data.
    put("microbeam_pgm", "error_text", std::string(1, '\2') + "P5\n7 3\n255\nError: no frame");
}

} // namespace

int main(int argc, char** argv) {
    // Exactly one argument is accepted; anything else prints the usage and returns 2.
    if (argc != 2) {
        std::cerr << "usage: fuzz_make_seeds <corpus folder>\n";
        return 2;
    }
    g_root = argv[1];
    positionSeeds();
    descriptorSeeds();
    trailsSeeds();
    textSeeds();
    sirrexSeeds();
    dravelSeeds();
    microbeamSeeds();
    return 0;
}
