package com.tovalin.dunmarrow.util;

/** The file association class as applications declare it: the launcher supplies both natives. */
public class FileAssociation {
    static native boolean checkAssociation0(String contentType, String extension, String icon,
                                            String executable);

    static native void addAssociation0(String contentType, String extension, String icon,
                                       String executable);

    public static boolean check(String contentType, String extension, String icon, String executable) {
        return checkAssociation0(contentType, extension, icon, executable);
    }

    public static void add(String contentType, String extension, String icon, String executable) {
        addAssociation0(contentType, extension, icon, executable);
    }
}
