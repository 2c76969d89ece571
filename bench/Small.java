import java.util.List;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.IntStream;

// A small program of the kind a startup cache helps: streams, records, a regex.
public class Small {
    record Item(String name, int value) {}

    public static void main(String[] args) {
        Pattern pattern = Pattern.compile("item-[0-9]*7");
        List<Item> items = IntStream.range(0, 200).mapToObj(i -> new Item("item-" + i, i))
                .collect(Collectors.toList());
        String picked = items.stream().filter(item -> pattern.matcher(item.name()).matches())
                .map(Item::name).collect(Collectors.joining(","));
        int total = items.stream().mapToInt(Item::value).sum();
        System.out.println(picked.length() + " " + total);
    }
}
