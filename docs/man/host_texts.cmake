# The passages of the man pages that say what the host gives: the drives
# without DOS_DRIVES, how output bytes are shown, the temporaries' names
# and the attributes. The pages are configured once for the build's host,
# with @PROJECT_VERSION@: the Linux build's go to man, the Windows build's
# are rendered as HTML for its zip.
if(WIN32)
  set(DOSTOOLS_MAN_DRIVES [=[\(lqC=D:\esrc;D=E:\edata\(rq, set in cmd with
.B set DOS_DRIVES=C=D:\esrc;D=E:\edata
(no quotes: cmd would keep them) and in PowerShell with
.BR "$env:DOS_DRIVES = \(aqC=D:\esrc;D=E:\edata\(aq" ;
a folder may be a UNC folder
.RI ( \e\eserver\eshare\edir )
and spelled as batch files spell it
.RB ( %~dp0..\esrc ,
.BR %~dp0\esrc ).
Unset or empty, the drives are Windows' own, mapped network and SUBST
drives among them, each at its root (C: is C:\e), and the current drive and
directory are the program's.]=])
  set(DOSTOOLS_MAN_OUTPUT [=[.B TZ
Not read: dates and the clock follow the time zone Windows is set to, with
the daylight-saving rules Windows keeps for each year.
.TP
Standard output
On a console every output byte 80h to FFh that is not part of valid UTF-8
is shown as its code page 437 character; into a file or a pipe the bytes
are written as they are.]=])
  set(DOSTOOLS_MAN_TEMPORARY [=[A copy is written under a hidden temporary name
.RI ( .NAME;PID-N )]=])
  set(DOSTOOLS_MAN_ATTRIBUTES [=[The attribute letters stand in the order A (archive), D (directory), V
(volume label), S (system), H (hidden) and R (read-only), each the entry's
own attribute as Windows keeps it; a dot where the attribute is not set.]=])
else()
  set(DOSTOOLS_MAN_DRIVES [=[\(lqC=/home/ann/src;D=/mnt/data\(rq.
Unset or empty, there is one drive, C:, whose root is the host's
.IR / .]=])
  set(DOSTOOLS_MAN_OUTPUT [=[.BR LC_ALL ", " LC_CTYPE ", " LANG
In a UTF-8 locale every output byte 80h to FFh that is not part of valid
UTF-8 is shown as its code page 437 character; in any other locale (for
instance
.BR LC_ALL=C )
the bytes are written as they are.]=])
  set(DOSTOOLS_MAN_TEMPORARY [=[A copy is written as a file without any name (where the file system has
none, under a hidden temporary name
.IR .NAME?PID-N )]=])
  set(DOSTOOLS_MAN_ATTRIBUTES [=[The attribute letters stand in the order A (archive: a plain file), D
(directory), V (volume label), S (system: a device, FIFO or socket), H
(hidden: a name beginning with a dot) and R (read-only: no owner write
permission); a dot where the attribute is not set.]=])
endif()
