/*
 * Formats a fault report from the calling thread's name, its kernel thread id and the source
 * location, and writes it to standard error; raise_fault writes that report first and then throws
 * InternalFault carrying the same message.
 */
#include "base/fault.hpp"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace vellory {

void report_fault(const std::string& message, std::source_location where) {
    char name[64] = "<unnamed>";
    pthread_getname_np(pthread_self(), name, sizeof name);
    long tid = syscall(SYS_gettid);
    // One write, so that reports from several threads do not interleave.
    std::string line = "thread '" + std::string(name) + "' (" + std::to_string(tid) + ") internal fault at " +
                       where.file_name() + ":" + std::to_string(where.line()) + ":\n" + message + "\n";
    // Flushing here puts the report on standard error before any exception from raise_fault starts
    // unwinding.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void raise_fault(std::string message, std::source_location where) {
    report_fault(message, where);
    // The message is moved only after report_fault has finished reading it.
    throw InternalFault(std::move(message));
}

}  // namespace vellory
