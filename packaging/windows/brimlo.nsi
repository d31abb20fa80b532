; The Windows installer of Brimlo: Brimlo.exe, the decoding library
; HIDTavik.dll and brimlo-cli.exe in Program Files\Brimlo, the licence texts
; of the libraries linked into them, a Start-menu entry for all users, and an
; uninstaller that removes all of it. Silent with /S for deployment by an
; administrator.
;
; Fleet installs bring their signing keys along: every minisign public key
; file (*.pub) beside the setup program goes into trusted-keys\ beside the
; programs, the machine's key folder on Windows.
;
; makensis -DBIN_DIR=<folder with the three files> -DOUT_FILE=<installer>
;     -DDISPLAY_VERSION=<the build's version, as Brimlo.exe is stamped>
;     -DLGPL_FILE=<the LGPL-2.1 text> brimlo.nsi

; A 64-bit installer: Wine without its 32-bit part, and Windows x64, run it as is.
Target amd64-unicode
Name "Brimlo"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES64\Brimlo"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Brimlo"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Copies each *.pub beside the setup program into trusted-keys\.
Function CopyTrustedKeys
    FindFirst $0 $1 "$EXEDIR\*.pub"
    StrCmp $1 "" done
    CreateDirectory "$INSTDIR\trusted-keys"
    next:
        CopyFiles /SILENT "$EXEDIR\$1" "$INSTDIR\trusted-keys\$1"
        FindNext $0 $1
        StrCmp $1 "" done next
    done:
    FindClose $0
FunctionEnd

Section "Brimlo"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${BIN_DIR}\Brimlo.exe"
    File "${BIN_DIR}\HIDTavik.dll"
    File "${BIN_DIR}\brimlo-cli.exe"
    SetOutPath "$INSTDIR\licenses"
    File "/oname=libgcrypt.txt" "${__FILEDIR__}\libgcrypt-notice.txt"
    File "/oname=LGPL-2.1.txt" "${LGPL_FILE}"
    SetOutPath "$INSTDIR"
    Call CopyTrustedKeys
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\Brimlo"
    CreateShortCut "$SMPROGRAMS\Brimlo\Brimlo.lnk" "$INSTDIR\Brimlo.exe"
    SetRegView 64
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Brimlo"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${DISPLAY_VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; Brimlo.ini is left beside the program while an update is pending, and
; brimlo-cli keeps its update history there; both go too, and so do the
; trusted keys the install put there (a folder an administrator added more
; to stays, with what was added).
Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Brimlo\Brimlo.lnk"
    RMDir "$SMPROGRAMS\Brimlo"
    Delete "$INSTDIR\Brimlo.exe"
    Delete "$INSTDIR\HIDTavik.dll"
    Delete "$INSTDIR\brimlo-cli.exe"
    Delete "$INSTDIR\licenses\libgcrypt.txt"
    Delete "$INSTDIR\licenses\LGPL-2.1.txt"
    RMDir "$INSTDIR\licenses"
    Delete "$INSTDIR\trusted-keys\*.pub"
    RMDir "$INSTDIR\trusted-keys"
    Delete "$INSTDIR\Brimlo.ini"
    Delete "$INSTDIR\history.jsonl"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    SetRegView 64
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
