/* A client of Brimlo's device manager on Linux, written in plain C11 from
 * docs/shared-objects.md alone, without any of Brimlo's headers: it proves
 * that the page tells enough to read the state block and to get a reply.
 *
 *   shared_objects_client state
 *       prints the current product id and the three identity texts;
 *   shared_objects_client request7 TIMEOUT_MS
 *       posts request 7, prints "taken" once the manager has taken it, then
 *       the reply's code, report length and path;
 *   shared_objects_client post CODE TIMEOUT_MS
 *       posts CODE and prints "taken" once the manager has taken it.
 *
 * Exit codes: 0 done, 1 failure, 3 no manager runs (no state block), 4 no
 * reply within the time-out, 5 the request was not taken within it.
 *
 * For the tests, a text in BRIMLO_OBJECT_TAG is appended to every block and
 * mutex name (an event's name is then its block's name with the tag, then
 * "_Event"), as brimlo-cli does. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/futex.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define GUID_BLOCKS "{3D668B4F-90AD-472d-A8F6-1FAB728B5B18}"
#define EVENT_SUFFIX "_Event"
#define NAME_SIZE 256

enum { STATE, CMD_OUT, CMD_IN, OUT_EVENT, IN_EVENT, MUTEX, OBJECT_COUNT };
static const char *const base_names[OBJECT_COUNT] = {
    "/tvDevManSData" GUID_BLOCKS,
    "/tvDevManCmdOut" GUID_BLOCKS,
    "/tvDevManCmdIn" GUID_BLOCKS,
    "/tvDevManCmdOut" GUID_BLOCKS,
    "/tvDevManCmdIn" GUID_BLOCKS,
    "/tvCDevice_Mutex{1CB5FF4C-4AF2-4648-BA56-453B55E9E132}",
};
static char names[OBJECT_COUNT][NAME_SIZE];

static void make_names(void) {
    const char *tag = getenv("BRIMLO_OBJECT_TAG");
    if (tag == NULL) tag = "";
    for (int i = 0; i < OBJECT_COUNT; ++i) {
        const char *suffix = i == OUT_EVENT || i == IN_EVENT ? EVENT_SUFFIX : "";
        snprintf(names[i], NAME_SIZE, "%s%s%s", base_names[i], tag, suffix);
    }
}

#define STATE_SIZE 4096
#define CHANNEL_SIZE 2048
#define EVENT_SIZE 12
#define MUTEX_SIZE 8
#define TEXT_SIZE 2040
#define ACKNOWLEDGED 0x10000u

enum { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_NO_MANAGER = 3, EXIT_NO_REPLY = 4, EXIT_NOT_TAKEN = 5 };

struct segment {
    int fd;
    unsigned char *base;
    size_t size;
};

#define LIVENESS_BYTE 0
#define MUTEX_LOCK_BYTE 4
#define MUTEX_HELD 5

/* Takes (F_RDLCK, F_WRLCK) or drops (F_UNLCK) an OFD lock on one byte. */
static int lock_byte(int fd, off_t offset, short type, int wait) {
    struct flock lock;
    memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) != 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}

/* Opens an existing segment as the page's steps 1 to 6 say. Returns 1 when
 * open, 0 when absent, -1 on failure. */
static int open_existing(const char *name, size_t size, struct segment *segment) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
        if (fd < 0) return errno == ENOENT ? 0 : -1;
        if (lock_byte(fd, LIVENESS_BYTE, F_WRLCK, 0) == 0) {
            /* Nobody holds it: left behind by killed holders. */
            shm_unlink(name);
            close(fd);
            return 0;
        }
        if (lock_byte(fd, LIVENESS_BYTE, F_RDLCK, 1) != 0) {
            close(fd);
            return -1;
        }
        struct stat mine, named;
        int again = shm_open(name, O_RDWR | O_CLOEXEC, 0);
        int same = again >= 0 && fstat(fd, &mine) == 0 && fstat(again, &named) == 0 &&
                   mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
        if (again >= 0) close(again);
        if (!same) {
            close(fd);
            continue;
        }
        if ((size_t)mine.st_size < size) {
            close(fd);
            return -1;
        }
        void *base = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            close(fd);
            return -1;
        }
        segment->fd = fd;
        segment->base = base;
        segment->size = size;
        return 1;
    }
    return -1;
}

static void close_segment(const char *name, struct segment *segment) {
    if (segment->base == NULL) return;
    munmap(segment->base, segment->size);
    if (lock_byte(segment->fd, LIVENESS_BYTE, F_WRLCK, 0) == 0) shm_unlink(name);
    close(segment->fd);
    segment->base = NULL;
}

static uint32_t read_u32(const unsigned char *bytes) {
    return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 | (uint32_t)bytes[3] << 24;
}

/* Copies a text field of `size` bytes into `out` (size + 1 bytes), stopping
 * at the field's end when it has no zero. */
static void copy_text(const unsigned char *field, size_t size, char *out) {
    size_t length = 0;
    while (length < size && field[length] != 0) {
        out[length] = (char)field[length];
        ++length;
    }
    out[length] = 0;
}

static _Atomic uint32_t *event_word(struct segment *event) { return (_Atomic uint32_t *)(event->base + 8); }

static void set_event(struct segment *event) {
    _Atomic uint32_t *word = event_word(event);
    uint32_t seen = atomic_load(word);
    while ((seen & 1u) == 0) {
        if (atomic_compare_exchange_weak(word, &seen, (seen | 1u) + 2u)) {
            syscall(SYS_futex, (uint32_t *)word, FUTEX_WAKE, INT_MAX, NULL, NULL, 0);
            return;
        }
    }
}

static void reset_event(struct segment *event) { atomic_fetch_and(event_word(event), ~1u); }

static int reached(const struct timespec *deadline) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline->tv_sec || (now.tv_sec == deadline->tv_sec && now.tv_nsec >= deadline->tv_nsec);
}

/* Returns 1 once the event is set, 0 when the deadline passed first. */
static int wait_event(struct segment *event, const struct timespec *deadline) {
    _Atomic uint32_t *word = event_word(event);
    for (;;) {
        uint32_t seen = atomic_load(word);
        if (seen & 1u) return 1;
        if (reached(deadline)) return 0;
        syscall(SYS_futex, (uint32_t *)word, FUTEX_WAIT_BITSET, seen, deadline, NULL, FUTEX_BITSET_MATCH_ANY);
    }
}

static _Atomic uint32_t *first_word(struct segment *channel) { return (_Atomic uint32_t *)channel->base; }

/* The device mutex as the page says. This client has one thread, so the
 * recursion inside the process is a count: only the first take locks byte 4
 * and only the last release unlocks it. */
static unsigned device_takes;

static _Atomic unsigned char *device_held(struct segment *mutex) {
    return (_Atomic unsigned char *)(mutex->base + MUTEX_HELD);
}

/* Returns 0 once this process owns the mutex (also when its last owner
 * ended while holding it), -1 on failure. */
static int lock_device(struct segment *mutex) {
    if (device_takes > 0) {
        ++device_takes;
        return 0;
    }
    if (lock_byte(mutex->fd, MUTEX_LOCK_BYTE, F_WRLCK, 1) != 0) return -1;
    if (atomic_load(device_held(mutex)) != 0) fprintf(stderr, "device mutex abandoned by its last owner\n");
    atomic_store(device_held(mutex), 1);
    device_takes = 1;
    return 0;
}

static void unlock_device(struct segment *mutex) {
    if (device_takes == 0 || --device_takes > 0) return;
    atomic_store(device_held(mutex), 0);
    lock_byte(mutex->fd, MUTEX_LOCK_BYTE, F_UNLCK, 0);
}

static int show_state(void) {
    struct segment state = {-1, NULL, 0};
    int opened = open_existing(names[STATE], STATE_SIZE, &state);
    if (opened == 0) {
        fprintf(stderr, "no manager runs\n");
        return EXIT_NO_MANAGER;
    }
    if (opened < 0) {
        perror("state block");
        return EXIT_FAILED;
    }
    char manufacturer[81], product[121], version[61];
    unsigned char copy[STATE_SIZE];
    memcpy(copy, state.base, sizeof copy);
    copy_text(copy + 0x54C, 80, manufacturer);
    copy_text(copy + 0x59C, 120, product);
    copy_text(copy + 0x614, 60, version);
    printf("currentProductId=%d\n", (int)(int32_t)read_u32(copy + 0x148));
    printf("sizeX=%d sizeY=%d\n", (int)(int32_t)read_u32(copy + 0x40), (int)(int32_t)read_u32(copy + 0x44));
    printf("deviceFlags=0x%x\n", (unsigned)read_u32(copy + 0x650));
    printf("manufacturer=%s\nproduct=%s\nversion=%s\n", manufacturer, product, version);
    close_segment(names[STATE], &state);
    return EXIT_DONE;
}

struct connection {
    struct segment state, cmd_out, cmd_in, out_event, in_event, mutex;
};

static struct segment *part(struct connection *c, int object) {
    struct segment *parts[OBJECT_COUNT] = {&c->state, &c->cmd_out, &c->cmd_in, &c->out_event, &c->in_event, &c->mutex};
    return parts[object];
}

static int connect_all(struct connection *c) {
    static const size_t sizes[OBJECT_COUNT] = {STATE_SIZE, CHANNEL_SIZE, CHANNEL_SIZE,
                                               EVENT_SIZE, EVENT_SIZE,   MUTEX_SIZE};
    for (int i = 0; i < OBJECT_COUNT; ++i) {
        int opened = open_existing(names[i], sizes[i], part(c, i));
        if (opened <= 0) {
            fprintf(stderr, "%s: %s\n", names[i], opened == 0 ? "absent" : strerror(errno));
            return opened == 0 ? EXIT_NO_MANAGER : EXIT_FAILED;
        }
    }
    if (read_u32(c->out_event.base) != 0x54564542u || read_u32(c->in_event.base) != 0x54564542u ||
        read_u32(c->mutex.base) != 0x4B4C4D42u) {
        fprintf(stderr, "an event or the mutex has the wrong magic\n");
        return EXIT_FAILED;
    }
    return EXIT_DONE;
}

static void disconnect_all(struct connection *c) {
    for (int i = OBJECT_COUNT - 1; i >= 0; --i) close_segment(names[i], part(c, i));
}

static struct timespec deadline_after(long timeout_ms) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeout_ms / 1000;
    deadline.tv_nsec += (timeout_ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

/* Reads the message waiting in cmdIn into `copy` and acknowledges it: the
 * caller holds the device mutex. */
static void take_message(struct connection *c, unsigned char *copy) {
    memcpy(copy, c->cmd_in.base, CHANNEL_SIZE);
    reset_event(&c->in_event);
    atomic_fetch_or(first_word(&c->cmd_in), ACKNOWLEDGED);
}

/* Posts `code` as the page says, after dropping a message from before, and
 * waits until cmdOut's event is clear: then the manager has taken it (its
 * acknowledged bit is still set from the request before). Returns EXIT_DONE,
 * EXIT_NOT_TAKEN or EXIT_FAILED. */
static int post_and_wait_taken(struct connection *c, unsigned code, const struct timespec *deadline) {
    if (lock_device(&c->mutex) != 0) return EXIT_FAILED;
    if (atomic_load(event_word(&c->in_event)) & 1u) {
        unsigned char stale[CHANNEL_SIZE];
        take_message(c, stale);
    }
    _Atomic uint32_t *out_word = first_word(&c->cmd_out);
    uint32_t old = atomic_load(out_word);
    while (!atomic_compare_exchange_weak(out_word, &old, (old & 0xFFFF0000u) | code)) {
    }
    set_event(&c->out_event);
    unlock_device(&c->mutex);

    /* A reset wakes nobody: look again every millisecond. */
    while (atomic_load(event_word(&c->out_event)) & 1u) {
        if (reached(deadline)) return EXIT_NOT_TAKEN;
        const struct timespec pause = {0, 1000000L};
        nanosleep(&pause, NULL);
    }
    printf("taken\n");
    return EXIT_DONE;
}

static int post_request(unsigned code, long timeout_ms, int want_reply) {
    struct connection c;
    memset(&c, 0, sizeof c);
    int result = connect_all(&c);
    if (result != EXIT_DONE) {
        disconnect_all(&c);
        return result;
    }
    const struct timespec deadline = deadline_after(timeout_ms);
    result = post_and_wait_taken(&c, code, &deadline);
    if (result == EXIT_NOT_TAKEN) fprintf(stderr, "request %u not taken within %ld ms\n", code, timeout_ms);
    if (result != EXIT_DONE || !want_reply) {
        disconnect_all(&c);
        return result;
    }

    result = EXIT_NO_REPLY;
    while (result == EXIT_NO_REPLY && wait_event(&c.in_event, &deadline)) {
        if (lock_device(&c.mutex) != 0) {
            result = EXIT_FAILED;
            break;
        }
        unsigned char copy[CHANNEL_SIZE];
        take_message(&c, copy);
        unlock_device(&c.mutex);
        if ((unsigned)(copy[0] | copy[1] << 8) == code) {
            char path[TEXT_SIZE + 1];
            copy_text(copy + 8, TEXT_SIZE, path);
            printf("code=%u value=%u path=%s\n", code, (unsigned)(copy[6] | copy[7] << 8), path);
            result = EXIT_DONE;
        }
    }
    if (result == EXIT_NO_REPLY) fprintf(stderr, "no reply within %ld ms\n", timeout_ms);
    disconnect_all(&c);
    return result;
}

int main(int argc, char **argv) {
    make_names();
    if (argc == 2 && strcmp(argv[1], "state") == 0) return show_state();
    if (argc == 3 && strcmp(argv[1], "request7") == 0) return post_request(7, strtol(argv[2], NULL, 10), 1);
    if (argc == 4 && strcmp(argv[1], "post") == 0)
        return post_request((unsigned)strtoul(argv[2], NULL, 10) & 0xFFFFu, strtol(argv[3], NULL, 10), 0);
    fprintf(stderr, "usage: shared_objects_client state | request7 TIMEOUT_MS | post CODE TIMEOUT_MS\n");
    return EXIT_FAILED;
}
