// Process status texts as a Linux kernel hands them over in /proc/<pid>/status (shortened after
// the lines the parser reads). Stored here so that the parser is tested on every platform.
#pragma once

namespace samples {

// A sleeping process with one thread.
inline const char kStatusSleeping[] = "Name:\tbash\n"
                                      "Umask:\t0022\n"
                                      "State:\tS (sleeping)\n"
                                      "Tgid:\t4242\n"
                                      "Ngid:\t0\n"
                                      "Pid:\t4242\n"
                                      "PPid:\t4200\n"
                                      "TracerPid:\t0\n"
                                      "Uid:\t1000\t1000\t1000\t1000\n"
                                      "Gid:\t1000\t1000\t1000\t1000\n"
                                      "FDSize:\t256\n"
                                      "Groups:\t4 24 27 1000 \n"
                                      "VmPeak:\t   12016 kB\n"
                                      "VmRSS:\t    5312 kB\n"
                                      "Threads:\t1\n"
                                      "SigQ:\t0/63432\n"
                                      "voluntary_ctxt_switches:\t150\n";

// A process that has ended and waits for its parent: no memory lines any more.
inline const char kStatusZombie[] = "Name:\tworker\n"
                                    "State:\tZ (zombie)\n"
                                    "Tgid:\t4300\n"
                                    "Ngid:\t0\n"
                                    "Pid:\t4300\n"
                                    "PPid:\t4242\n"
                                    "Threads:\t1\n";

// A process whose main thread has ended while two more threads run on.
inline const char kStatusZombieLeader[] = "Name:\tserver\n"
                                          "State:\tZ (zombie)\n"
                                          "Tgid:\t4400\n"
                                          "Pid:\t4400\n"
                                          "PPid:\t1\n"
                                          "Threads:\t3\n";

// The status of thread 4411 of process 4400: the thread group id is the process's.
inline const char kStatusOfThread[] = "Name:\tserver\n"
                                      "State:\tR (running)\n"
                                      "Tgid:\t4400\n"
                                      "Pid:\t4411\n"
                                      "PPid:\t1\n"
                                      "Threads:\t3\n";

// A process being torn down.
inline const char kStatusDead[] = "Name:\tgone\n"
                                  "State:\tX (dead)\n"
                                  "Tgid:\t4500\n"
                                  "Pid:\t4500\n"
                                  "Threads:\t1\n";

// Blanks and tabs in any mix after the keys, and no line end after the last line.
inline const char kStatusOddSpacing[] = "Name:   sh\n"
                                        "State: \t  D (disk sleep)\n"
                                        "Tgid: \t 4600\n"
                                        "Pid:\t4600\n"
                                        "Threads:  \t2";

// Without a state line, and without a thread group id line.
inline const char kStatusNoState[] = "Name:\tbash\n"
                                     "Tgid:\t4242\n"
                                     "Pid:\t4242\n"
                                     "Threads:\t1\n";
inline const char kStatusNoTgid[] = "Name:\tbash\n"
                                    "State:\tS (sleeping)\n"
                                    "Pid:\t4242\n"
                                    "Threads:\t1\n";

} // namespace samples
