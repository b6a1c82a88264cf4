// The printer file's rules, the same on every host: a job is the bytes
// handed over between begin and end, and one that does not reach its end
// leaves the file as it was before it.
#include "platform/common/printer_file.h"

#include <string>

#include "platform/common/host.h"
#include "platform/platform.h"

namespace {

struct PrinterFile {
    std::string path = "VORKAS.PRN";
    HostFile file = no_host_file;
    long long size_before = 0;  // where the job in progress began
    bool created = false;       // the job made the file
    bool failed = false;        // a byte of the job was not written
};

void (*job_end_noticed)(bool) = nullptr;

PrinterFile& printer() {
    static PrinterFile p;
    return p;
}

// Back to what the file was before the job: cut to its old length, or gone
// when the job made it.
void undo_job(PrinterFile& p) {
    if (p.file == no_host_file) return;
    if (p.created)
        printer_port_remove(p.file, p.path.c_str());
    else if (!printer_port_truncate(p.file, p.size_before))
        p.failed = true;
}

}  // namespace

void printer_file_set_path(const char* path) {
    printer_file_close();
    printer().path = path && *path ? path : "VORKAS.PRN";
}

const char* printer_file_path() { return printer().path.c_str(); }

uint8_t printer_file_put(uint8_t byte) {
    PrinterFile& p = printer();
    if (p.failed) return 0x08;
    if (p.file == no_host_file)
        p.file = printer_port_open(p.path.c_str(), &p.size_before, &p.created);
    if (p.file == no_host_file || !printer_port_write(p.file, &byte, 1)) {
        p.failed = true;
        return 0x08;
    }
    return 0x90;
}

void printer_file_close() {
    PrinterFile& p = printer();
    if (p.file != no_host_file) printer_port_close(p.file);
    p.file = no_host_file;
    p.failed = false;
}

void plat_printer_begin() { printer_file_close(); }

int plat_printer_end(int completed) {
    PrinterFile& p = printer();
    bool whole = completed != 0 && !p.failed && p.file != no_host_file;
    if (!whole) undo_job(p);
    if (p.file != no_host_file && !printer_port_close(p.file)) whole = false;
    p.file = no_host_file;
    p.failed = false;
    if (job_end_noticed != nullptr) job_end_noticed(whole);
    return whole ? 1 : 0;
}

void printer_file_on_job_end(void (*noticed)(bool whole)) { job_end_noticed = noticed; }

// The BIOS printer service, which no break interrupts (DOS acts on one only
// in its own calls): the same in every back end.
uint8_t plat_printer_byte(uint8_t byte) { return printer_file_put(byte); }
