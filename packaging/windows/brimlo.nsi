; The Windows installer of Brimlo: Brimlo.exe, the decoding library
; HIDTavik.dll and brimlo-cli.exe in Program Files\Brimlo, a Start-menu
; entry for all users, and an uninstaller that removes all of it.
; Silent with /S for deployment by an administrator.
;
; makensis -DBIN_DIR=<folder with the three files> -DOUT_FILE=<installer>
;     -DDISPLAY_VERSION=<the build's version, as Brimlo.exe is stamped> brimlo.nsi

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

Section "Brimlo"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${BIN_DIR}\Brimlo.exe"
    File "${BIN_DIR}\HIDTavik.dll"
    File "${BIN_DIR}\brimlo-cli.exe"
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
; brimlo-cli keeps its update history there; both go too.
Section "Uninstall"
    SetShellVarContext all
    Delete "$SMPROGRAMS\Brimlo\Brimlo.lnk"
    RMDir "$SMPROGRAMS\Brimlo"
    Delete "$INSTDIR\Brimlo.exe"
    Delete "$INSTDIR\HIDTavik.dll"
    Delete "$INSTDIR\brimlo-cli.exe"
    Delete "$INSTDIR\Brimlo.ini"
    Delete "$INSTDIR\history.jsonl"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    SetRegView 64
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
